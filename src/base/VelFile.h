#pragma once

#include <QDateTime>
#include <QString>

namespace VelFile {

// True when name is an ordinary file (not a folder, not a hidden dot file). The wildcards * and ?
// in the last part of the name act as patterns. Never throws: any failure answers false.
bool bFileExists(const QString& name);

// The file's full path and its last-write time at two-second resolution. A missing file gives an
// empty path and the date value 0 (30 December 1899, midnight).
void GetFileInfo(const QString& name, QString& fullPath, QDateTime& lastWrite);

// Matches text against a pattern where * is any run of characters and ? any one character;
// every other character stands for itself.
bool matchesWildcard(const QString& pattern, const QString& text);

} // namespace VelFile
