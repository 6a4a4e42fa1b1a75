/*
 * Puts pieces of bytes into a temporary file and maps it, so that they are read by address without
 * being held in the program's own memory. Writing records where each piece begins, and piece adds
 * that offset to the start of the mapping. If a step fails, the error is thrown and the half-made
 * object goes, taking its file along.
 */
#include "base/MappedFile.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace {

constexpr std::size_t alignment = 8;

[[noreturn]] void refuse(const QString& folder, const QString& why)
{
    throw VelError::Error(VelError::Number::PathFileAccess,
                          QStringLiteral("Cannot keep data in %1: %2").arg(folder, why));
}

} // namespace

std::shared_ptr<const MappedFile> MappedFile::write(const QString& folder,
                                                    const std::vector<std::string_view>& pieces)
{
    if (!QDir().mkpath(folder)) {
        refuse(folder, QStringLiteral("the folder cannot be made"));
    }
    std::shared_ptr<MappedFile> mapped(new MappedFile);
    mapped->m_file =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("copy-XXXXXX")));
    QTemporaryFile& file = *mapped->m_file;
    if (!file.open()) {
        refuse(folder, file.errorString());
    }
    static const char padding[alignment] = {};
    std::size_t at = 0;
    for (const std::string_view piece : pieces) {
        // After a piece of 5 bytes the pad is 3 and the next begins at 8; the outer remainder
        // turns a pad of 8 into 0 when the position is already aligned.
        const std::size_t pad = (alignment - at % alignment) % alignment;
        mapped->m_at.push_back(at + pad);
        if (file.write(padding, static_cast<qint64>(pad)) != static_cast<qint64>(pad) ||
            file.write(piece.data(), static_cast<qint64>(piece.size())) !=
                static_cast<qint64>(piece.size())) {
            refuse(folder, file.errorString()); // a full disk among them
        }
        at += pad + piece.size();
    }
    // Bytes still in the file object's buffer would be missing from the mapping.
    if (!file.flush()) {
        refuse(folder, file.errorString());
    }
    // An empty range cannot be mapped, so m_map stays null.
    if (at > 0) {
        uchar* data = file.map(0, static_cast<qint64>(at));
        if (data == nullptr) {
            refuse(folder, file.errorString());
        }
        mapped->m_map = data;
    }
    // Where the system allows it the name goes now, so that nothing is left behind even when the
    // program ends abruptly; elsewhere the file goes when it is closed.
    QFile::remove(file.fileName());
    return mapped;
}

MappedFile::~MappedFile()
{
    if (m_map != nullptr) {
        m_file->unmap(m_map);
    }
}
