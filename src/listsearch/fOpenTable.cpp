#include "listsearch/fOpenTable.h"

#include "listsearch/RecordSource.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace ListSearch;

namespace {

QString kindText(Engine::TableEntry::Kind kind)
{
    switch (kind) {
    case Engine::TableEntry::Kind::View:
        return QCoreApplication::translate("fOpenTable", "View");
    case Engine::TableEntry::Kind::Linked:
        return QCoreApplication::translate("fOpenTable", "Server table");
    case Engine::TableEntry::Kind::Table:
        break;
    }
    return QCoreApplication::translate("fOpenTable", "Table");
}

} // namespace

fOpenTable::fOpenTable(std::vector<Engine::TableEntry> tables, QWidget* parent)
    : QDialog(parent), m_tables(std::move(tables))
{
    setObjectName(QStringLiteral("fOpenTable"));
    setWindowTitle(QCoreApplication::translate("fOpenTable", "Open Table"));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstTables"));
    m_list->setAccessibleName(QCoreApplication::translate("fOpenTable", "Tables"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QCoreApplication::translate("fOpenTable", "Name"),
                             QCoreApplication::translate("fOpenTable", "Kind"),
                             QCoreApplication::translate("fOpenTable", "Rows")});
    const QLocale locale;
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        const Engine::TableEntry& entry = m_tables[i];
        auto* item = new QTreeWidgetItem(m_list); // owned by the list
        item->setText(0, shownTableName(entry.name));
        item->setText(1, kindText(entry.kind));
        item->setText(2, entry.rows >= 0 ? locale.toString(entry.rows) : QString());
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    }
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* open = buttons->button(QDialogButtonBox::Ok);
    open->setText(QCoreApplication::translate("fOpenTable", "&Open"));
    open->setEnabled(m_list->currentItem() != nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::currentItemChanged, open,
            [open](const QTreeWidgetItem* current) { open->setEnabled(current != nullptr); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(480, 360);
}

QString fOpenTable::chosenTable() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr) {
        return {};
    }
    return m_tables.at(item->data(0, Qt::UserRole).toULongLong()).name;
}
