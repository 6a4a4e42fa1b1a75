/*
 * Compares table rows with the entries of an index over the same table. keyFields turns the
 * index's SQL into a list of record fields, the constructor walks the index's cell pages and
 * stores one byte key per row id, and agrees builds a key from a table row to compare with it.
 * Both sides must build their keys in the index's column order and with the same encoding. An
 * index page or entry that cannot be read clears m_whole, after which a missing entry no longer
 * counts against a row.
 */
#include "engine/repair/IndexKeys.h"

#include <QRegularExpression>

#include <cstring>

namespace Engine::PageScan {

using namespace Engine::Pages;

namespace {

// One value in a form that compares equal wherever the engine stored it: a number as the
// double it is (a table may keep a whole real as an integer, its index as a real).
void appendValue(QByteArray& key, QByteArrayView record, const Field& field)
{
    if (field.type == 0) {
        key.append('n');
    } else if (field.type <= 9) {
        const double value =
            field.type == 7 ? realValue(record, field) : double(integerValue(record, field));
        key.append('f');
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    } else {
        // From 12 up, even serial types are blobs and odd ones text. The tag keeps a blob and a
        // text of the same bytes apart.
        key.append(field.type % 2 == 0 ? 'b' : 't');
        key.append(record.sliced(field.at, field.length));
        key.append('\0');
    }
}

// Takes the same form as a number in appendValue, because the index stores the row id as an
// ordinary integer column.
void appendRowid(QByteArray& key, qint64 rowid)
{
    const double value = double(rowid);
    key.append('f');
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

QString unquoted(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 &&
        ((name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"')) ||
         (name.front() == QLatin1Char('`') && name.back() == QLatin1Char('`')) ||
         (name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']')))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return name;
}

} // namespace

// With fields {id, a, b} and alias 0, "CREATE INDEX i ON t(b, id DESC)" gives {2, -1}: b is field
// 2, and -1 stands for the row id.
std::optional<std::vector<int>> IndexKeys::keyFields(const QString& indexSql,
                                                     const QStringList& fieldNames, int alias)
{
    // The column list may hold no parentheses and must end the statement, so function calls and a
    // trailing WHERE clause do not match.
    static const QRegularExpression shape(
        QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s.*?\\sON\\s[^(]*\\(([^()]*)\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression suffix(
        QStringLiteral("(\\s+COLLATE\\s+\\w+)?(\\s+(ASC|DESC))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = shape.match(indexSql);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::vector<int> fields;
    for (QString column : match.captured(2).split(QLatin1Char(','))) {
        column.remove(suffix);
        int field = -1;
        for (qsizetype f = 0; f < fieldNames.size(); ++f) {
            if (fieldNames[f].compare(unquoted(column), Qt::CaseInsensitive) == 0) {
                field = int(f);
                break;
            }
        }
        if (field < 0) {
            return std::nullopt;
        }
        fields.push_back(field == alias ? -1 : field);
    }
    return fields;
}

IndexKeys::IndexKeys(const PageFile& file, const Tree& tree, std::vector<int> fields)
    : m_fields(std::move(fields))
{
    m_whole = tree.holes.isEmpty();
    Payload payload;
    std::vector<Field> record;
    const qsizetype width = qsizetype(m_fields.size());
    for (const quint32 number : tree.cellPages) {
        const auto page = btreePage(file, number);
        if (!page) {
            m_whole = false;
            continue;
        }
        for (quint32 i = 0; i < page->cells; ++i) {
            Cell cell;
            // An index record holds the key columns and then the row id, hence width + 1 fields,
            // the last of them not a real, text or blob. An entry that fails is skipped and the
            // rest are still used.
            if (!readCell(*page, i, file.usable(), cell) || !payload.read(file, *page, cell) ||
                !decodeRecord(payload.bytes(), record) || qsizetype(record.size()) != width + 1 ||
                record.back().type > 9 || record.back().type == 7) {
                m_whole = false;
                continue;
            }
            QByteArray key;
            for (qsizetype f = 0; f < width; ++f) {
                appendValue(key, payload.bytes(), record[size_t(f)]);
            }
            m_keys.insert(integerValue(payload.bytes(), record.back()), key);
        }
    }
}

bool IndexKeys::agrees(qint64 rowid, QByteArrayView record, const std::vector<Field>& fields) const
{
    const auto held = m_keys.constFind(rowid);
    if (held == m_keys.constEnd()) {
        // Without an entry, the row is doubted only if the whole index was read; otherwise its
        // entry may be among the unread ones.
        return !m_whole;
    }
    QByteArray key;
    for (const int field : m_fields) {
        if (field < 0) {
            appendRowid(key, rowid);
        } else if (size_t(field) < fields.size()) {
            appendValue(key, record, fields[size_t(field)]);
        } else {
            return true; // a column added after the row was written: its default is not known
        }
    }
    return key == *held;
}

} // namespace Engine::PageScan
