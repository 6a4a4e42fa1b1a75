#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ListSearch {

// A window that shows one long value a page at a time. A cell editor lays out its whole text
// at once, which takes seconds for a value of millions of characters; a page takes a moment.
// It only shows: the value in the row stays as it is.
class ValueViewer : public QDialog
{
    Q_OBJECT

public:
    // Characters a page shows, and from which length a value is shown here rather than edited
    // in its cell.
    static constexpr qsizetype pageSize = 65536;
    static bool needed(const QString& value) { return value.size() > pageSize; }

    // Shows value under caption, from its first page; closing the window deletes it.
    ValueViewer(const QString& caption, QString value, QWidget* parent);

    qsizetype page() const { return m_page; }
    qsizetype pages() const;
    void showPage(qsizetype page);
    // The text in view.
    QString pageText() const;

private:
    QString m_value;
    qsizetype m_page = 0;
    QPlainTextEdit* m_text;
    QLabel* m_where;
    QPushButton* m_previous;
    QPushButton* m_next;
};

} // namespace ListSearch
