#pragma once

#include "engine/repair/PageScan.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What an index of a damaged file holds for each row id: a row whose values disagree with its
// index entry, or that has none in an index read whole, may lie on a page from another file.
namespace Engine::PageScan {

class IndexKeys
{
public:
    // For an index over plain columns of a table, per key column the table record's field it
    // is (the row id for the row id's alias); nothing for an index over expressions or part of
    // the table's rows.
    static std::optional<std::vector<int>> keyFields(const QString& indexSql,
                                                     const QStringList& fieldNames, int alias);

    IndexKeys(const Pages::PageFile& file, const Tree& tree, std::vector<int> fields);

    // False when the index holds another key for the row id, or none though it was read whole.
    bool agrees(qint64 rowid, QByteArrayView record, const std::vector<Pages::Field>& fields) const;

private:
    std::vector<int> m_fields;
    QHash<qint64, QByteArray> m_keys;
    bool m_whole = true;
};

} // namespace Engine::PageScan
