#include "base/VelFile.h"

#include "base/OleDate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace VelFile {

namespace {

bool isOrdinaryFile(const QFileInfo& info)
{
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

} // namespace

bool matchesWildcard(const QString& pattern, const QString& text)
{
    // Iterative matching with one back-track point for the last star: linear in practice and
    // never recursive, whatever the pattern.
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        // A star is a wildcard even where the name holds a star itself.
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

bool bFileExists(const QString& name)
{
    try {
        // An empty name would match the current folder; a NUL cannot be part of any name.
        if (name.isEmpty() || name.contains(QChar(0))) {
            return false;
        }
        const QFileInfo info(name);
        const QString last = info.fileName();
        if (!last.contains(QLatin1Char('*')) && !last.contains(QLatin1Char('?'))) {
            return isOrdinaryFile(info);
        }
        const QDir dir = info.dir();
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        return std::any_of(entries.cbegin(), entries.cend(), [&](const QFileInfo& entry) {
            return isOrdinaryFile(entry) && matchesWildcard(last, entry.fileName());
        });
    } catch (...) {
        return false;
    }
}

void GetFileInfo(const QString& name, QString& fullPath, QDateTime& lastWrite)
{
    const QFileInfo info(name);
    if (name.isEmpty() || !info.isFile()) {
        fullPath.clear();
        lastWrite = OleDate::toDateTime(0.0);
        return;
    }
    fullPath = QDir::cleanPath(info.absoluteFilePath());
    QDateTime when = info.lastModified();
    const QTime time = when.time();
    // The stored time keeps seconds in steps of two.
    when.setTime(QTime(time.hour(), time.minute(), time.second() - time.second() % 2));
    lastWrite = when;
}

} // namespace VelFile
