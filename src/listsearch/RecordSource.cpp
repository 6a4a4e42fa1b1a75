/*
 * Builds what a list-search window opens with: table, caption and grid columns. The example lists
 * its columns up front. A whole table leaves them empty, and the window fills them through
 * columnsFor() once the rows are open, since field names and kinds come from the open table.
 * Display text for a whole table goes through shownTableName(), while the raw names stay in table
 * and field for reading.
 */
#include "listsearch/RecordSource.h"

#include <QCoreApplication>

namespace ListSearch {

namespace {

const QString exampleTable = QStringLiteral("Customers");
constexpr double columnWidth = 1544.882; // twips, as the example's columns

} // namespace

RecordSource RecordSource::example()
{
    RecordSource source;
    source.table = exampleTable;
    source.caption = QCoreApplication::translate("fDbEdit", "Example List-Search window");
    // The id is hidden rather than left out: the window opens the table with the fields listed
    // here, so the id is still read.
    source.columns = {
        {QStringLiteral("Customer Id indeicator"), QStringLiteral("Customer Id"), false, 1094.74,
         Qt::AlignRight},
    };
    for (const char* name : {"Customer Name", "Contact details", "Addr1", "Addr2", "Addr3", "Addr4",
                             "Telephone", "Fax"}) {
        source.columns.append({QString::fromLatin1(name), QString::fromLatin1(name), true,
                               columnWidth, Qt::AlignLeft});
    }
    return source;
}

RecordSource RecordSource::wholeTable(const QString& table)
{
    RecordSource source;
    source.table = table;
    source.caption = QCoreApplication::translate("fDbEdit", "Table %1").arg(shownTableName(table));
    return source;
}

QList<GridModel::Column> RecordSource::columnsFor(const DataSet& rows)
{
    QList<GridModel::Column> columns;
    const QStringList& fields = rows.fields();
    for (int i = 0; i < fields.size(); ++i) {
        const Engine::RowSource::FieldKind kind = rows.kind(i);
        const bool number = kind == Engine::RowSource::FieldKind::Integer ||
                            kind == Engine::RowSource::FieldKind::Real ||
                            kind == Engine::RowSource::FieldKind::Numeric;
        // Only the caption gets the visible pictures; the field keeps its exact name, by which the
        // window finds the column again.
        columns.append({shownTableName(fields.at(i)), fields.at(i), true, columnWidth,
                        number ? Qt::AlignRight : Qt::AlignLeft});
    }
    return columns;
}

bool RecordSource::isExample() const
{
    return table == exampleTable && !columns.isEmpty();
}

QString shownTableName(const QString& table)
{
    if (table.isEmpty()) {
        return QCoreApplication::translate("fDbEdit", "(no name)");
    }
    QString shown;
    shown.reserve(table.size());
    for (const QChar c : table) {
        if (c.unicode() < 0x20) {
            // The pictures lie in the same order as the control characters, so a tab (0x09)
            // becomes U+2409.
            shown.append(QChar(0x2400 + c.unicode())); // the control character's picture
        } else if (c.unicode() == 0x7F) {
            // Delete lies outside that run and needs its own case: adding 0x7F to 0x2400 would
            // give U+247F, not its picture.
            shown.append(QChar(0x2421));
        } else {
            shown.append(c);
        }
    }
    return shown;
}

} // namespace ListSearch
