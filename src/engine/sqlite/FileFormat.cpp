/*
 * Tells a database file's format by comparing its first 32 bytes with known signatures.
 */
#include "engine/sqlite/FileFormat.h"

#include <QFile>
#include <QFileInfo>

namespace Engine {

FileFormat detectFormat(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return FileFormat::Missing;
    }
    if (!info.isFile()) {
        return FileFormat::Unknown;
    }
    QFile file(path);
    // A file that exists but cannot be read is Unknown, not Missing.
    if (!file.open(QIODevice::ReadOnly)) {
        return FileFormat::Unknown;
    }
    const QByteArray head = file.read(32);
    if (head.isEmpty()) {
        return FileFormat::Empty;
    }
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        return FileFormat::SQLite;
    }
    // The Jet signature fills bytes 4 to 18. A shorter file yields a shorter piece, which matches
    // neither name.
    const QByteArray signature = head.mid(4, 15);
    if (signature == "Standard Jet DB" || signature == "Standard ACE DB") {
        return FileFormat::Jet;
    }
    return FileFormat::Unknown;
}

} // namespace Engine
