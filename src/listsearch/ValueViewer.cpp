/*
 * Shows a long text in pages, so the text widget lays out one page, not the whole value. The
 * dialog keeps the full value, and showPage() cuts out the part in view. The buttons and the
 * constructor both go through showPage(), which keeps the page number, text, position label and
 * button states in step.
 */
#include "listsearch/ValueViewer.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ListSearch {

ValueViewer::ValueViewer(const QString& caption, QString value, QWidget* parent)
    : QDialog(parent), m_value(std::move(value)), m_text(new QPlainTextEdit(this)),
      m_where(new QLabel(this)),
      m_previous(new QPushButton(QCoreApplication::translate("ValueViewer", "&Previous"), this)),
      m_next(new QPushButton(QCoreApplication::translate("ValueViewer", "&Next"), this))
{
    setObjectName(QStringLiteral("ValueViewer"));
    // The dialog deletes itself on closing, so it must be created with new, and a pointer kept to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    m_text->setObjectName(QStringLiteral("txtValue"));
    m_text->setReadOnly(true);
    m_text->setAccessibleName(caption);
    m_where->setObjectName(QStringLiteral("lblPage"));
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* paging = new QHBoxLayout;
    paging->addWidget(m_where, 1);
    paging->addWidget(m_previous);
    paging->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addLayout(paging);
    layout->addWidget(close);
    connect(m_previous, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    // The Close button has the reject role, so its click arrives as rejected.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    resize(640, 480);
    showPage(0);
}

qsizetype ValueViewer::pages() const
{
    // Rounds up: 65536 characters make one page, 65537 make two. An empty value still counts as
    // one page, which keeps the upper bound in showPage() from falling below zero.
    return std::max<qsizetype>(1, (m_value.size() + pageSize - 1) / pageSize);
}

QString ValueViewer::pageText() const
{
    return m_text->toPlainText();
}

void ValueViewer::showPage(qsizetype page)
{
    // Any page number may be passed in; one out of range lands on the nearest end.
    m_page = std::clamp<qsizetype>(page, 0, pages() - 1);
    const qsizetype first = m_page * pageSize;
    // The last page may be shorter: for 70000 characters, page 1 starts at 65536 and holds 4464,
    // shown as 65537 to 70000.
    const qsizetype n = std::min(pageSize, m_value.size() - first);
    m_text->setPlainText(m_value.mid(first, n));
    const QLocale locale;
    m_where->setText(QCoreApplication::translate("ValueViewer", "Characters %1 to %2 of %3")
                         .arg(locale.toString(first + 1), locale.toString(first + n),
                              locale.toString(m_value.size())));
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < pages());
}

} // namespace ListSearch
