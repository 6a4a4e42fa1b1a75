/*
 * Turns a block of cells into tab-separated text or an HTML table and reads the tab-separated form
 * back, leaving quoting to the Csv routines.
 */
#include "listsearch/CellBlock.h"

#include "base/Csv.h"

namespace ListSearch::CellBlock {

QString toTabSeparated(const Block& block)
{
    QByteArray text;
    for (const QStringList& row : block) {
        Csv::appendRecord(text, row, '\t');
    }
    return QString::fromUtf8(text);
}

QString toHtml(const Block& block)
{
    QString html = QStringLiteral("<table>");
    for (const QStringList& row : block) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row) {
            // Escaped, so that a less-than sign or an ampersand in a cell shows as itself instead
            // of becoming markup.
            html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

Block fromTabSeparated(const QString& text)
{
    Block block;
    for (Csv::Record& record : Csv::parse(text.toUtf8(), '\t')) {
        block.append(std::move(record.fields));
    }
    return block;
}

} // namespace ListSearch::CellBlock
