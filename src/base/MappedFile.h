#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class QTemporaryFile;

// Bytes written once into a file of their own in a folder of the program's, then read back
// through a read-only mapping: the system keeps in memory only what is being read, and can let
// it go again. The file is removed when the last holder lets go (at once, where the system lets a
// mapped file lose its name).
class MappedFile
{
public:
    // Writes the pieces one after another, each starting at a multiple of eight bytes. Raises
    // the system's error when the folder or the disk refuses.
    static std::shared_ptr<const MappedFile> write(const QString& folder,
                                                   const std::vector<std::string_view>& pieces);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Where piece i lies in the mapping.
    const char* piece(std::size_t i) const
    {
        return reinterpret_cast<const char*>(m_map) + m_at[i];
    }

private:
    MappedFile() = default;

    std::unique_ptr<QTemporaryFile> m_file;
    uchar* m_map = nullptr;
    std::vector<std::size_t> m_at;
};
