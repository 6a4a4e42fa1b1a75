#pragma once

#include <QMutex>
#include <QString>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class QTemporaryFile;

// Bytes written once into a file of their own in a folder of the program's, then read back a
// piece at a time: they take none of the program's memory, only the system's cache, which it may
// give to others. The file is removed when the last holder lets go (at once, where the system
// lets an open file lose its name).
class KeptFile
{
public:
    // Writes the pieces one after another and answers where each begins. Raises the system's
    // error when the folder or the disk refuses.
    static std::shared_ptr<const KeptFile> write(const QString& folder,
                                                 const std::vector<std::string_view>& pieces,
                                                 std::vector<std::size_t>& at);
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // Reads size bytes from offset into out. Raises the system's error when the disk fails.
    void read(std::size_t offset, std::size_t size, char* out) const;

private:
    KeptFile() = default;

    std::unique_ptr<QTemporaryFile> m_file;
    QString m_folder;
    mutable QMutex m_lock; // one position in the file, where reads need one
};
