#pragma once

#include <QString>

namespace VelDbase {

// The backup name of a database: the path up to and including its first full stop (searched in
// the whole path, folders included), followed by "BAK". A path without a full stop gives "BAK".
QString sBackupName(const QString& path);

// True when both names lead to one file: the same text, or the same file on disk (a link, or a
// file system that ignores letter case).
bool bSameFile(const QString& first, const QString& second);

} // namespace VelDbase
