#pragma once

#include <QString>

namespace VelDbase {

// The backup name of a database, always in the database's own folder: the path up to and
// including the first full stop of the file's name (the leading one of a hidden file's name does
// not count), followed by "BAK"; a name without a full stop gets ".BAK" added.
QString backupName(const QString& path);

// True when both names lead to one file: the same text, or the same file on disk (a link, or a
// file system that ignores letter case).
bool sameFile(const QString& first, const QString& second);

} // namespace VelDbase
