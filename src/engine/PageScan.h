#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The last resort of a repair: when a database's list of tables cannot be read, its rows are
// sought page by page in the file itself. Every length read from the file is checked against
// the page, so a damaged page yields nothing rather than nonsense.
namespace Engine::PageScan {

struct FoundRow
{
    quint32 page = 0;
    qint64 rowid = 0;
    QVariantList values; // null, qint64, double, QString or QByteArray
};

// The rows of every table leaf page in the file except the first page and the free pages.
// Throws the engine's error when the file cannot be read.
QList<FoundRow> findRows(const QString& path);

} // namespace Engine::PageScan
