/*
 * Shows one list row per table entry and lets background jobs fill in row counts while the user
 * chooses. An entry's index in m_tables is also its row in the list, and the counting code finds
 * the row to update by it, so neither may be sorted or trimmed once built. Each job writes to a
 * vector it shares with its completion handler; the handler, run when the job has finished, copies
 * the counts into m_tables and redraws the cells. The constructor starts the counts last, when the
 * list is complete, and the destructor cancels those still running.
 */
#include "listsearch/fOpenTable.h"

#include "engine/ServerRows.h"
#include "listsearch/RecordSource.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <memory>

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

// A negative row count means not known and leaves the cell blank. In an English locale 1200 reads
// "1,200", or "about 1,200" when it is an estimate.
QString rowsText(const Engine::TableEntry& entry)
{
    if (entry.rows < 0) {
        return {};
    }
    const QString rows = QLocale().toString(entry.rows);
    return entry.estimated ? QCoreApplication::translate("fOpenTable", "about %1").arg(rows) : rows;
}

} // namespace

fOpenTable::fOpenTable(QString path, std::vector<Engine::TableEntry> tables, QWidget* parent)
    : QDialog(parent), m_path(std::move(path)), m_tables(std::move(tables))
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
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        const Engine::TableEntry& entry = m_tables[i];
        auto* item = new QTreeWidgetItem(m_list); // owned by the list
        item->setText(0, shownTableName(entry.name));
        item->setText(1, kindText(entry.kind));
        item->setText(2, rowsText(entry));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // Column 0 holds what shownTableName makes of the name, so the choice is read back through
        // this index and not from the text.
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
    // The first row was made current before currentItemChanged is connected below, so the button's
    // starting state is set by hand. An empty list leaves it disabled.
    open->setEnabled(m_list->currentItem() != nullptr);
    QPushButton* fromFile =
        buttons->addButton(QCoreApplication::translate("fOpenTable", "&New Table from File..."),
                           QDialogButtonBox::ActionRole);
    fromFile->setObjectName(QStringLiteral("cmdNewFromFile"));
    // An ActionRole button does not close the dialog by itself. The current row stays selected, so
    // chosenTable() still returns a name here and only the flag tells the two outcomes apart.
    connect(fromFile, &QPushButton::clicked, this, [this] {
        m_newFromFile = true;
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemActivated, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::currentItemChanged, open,
            [open](const QTreeWidgetItem* current) { open->setEnabled(current != nullptr); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(480, 360);
    countLocalRows();
    countServerRows();
}

fOpenTable::~fOpenTable()
{
    // Jobs that have ended were deleted and read as null here. The others are only told to cancel;
    // their handlers cannot run on a dead dialog, because the connection made with this as context
    // goes with it.
    for (const QPointer<Platform::Job>& counting : m_counting) {
        if (Platform::Job* job = counting.data()) {
            job->cancel();
        }
    }
}

void fOpenTable::countLocalRows()
{
    std::vector<std::size_t> entries;
    QStringList tables;
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        // Views are left out, and a table whose count came with the entry is not counted again.
        if (m_tables[i].kind == Engine::TableEntry::Kind::Table && m_tables[i].rows < 0) {
            entries.push_back(i);
            tables.append(m_tables[i].name);
        }
    }
    if (entries.empty()) {
        return;
    }
    // Keeps the result alive for both lambdas, even if the dialog goes first. Results match by
    // position: with uncounted tables at rows 0 and 3, entries is {0, 3} and (*counted)[1] belongs
    // to row 3.
    auto counted = std::make_shared<std::vector<qint64>>();
    startCounting(
        [path = m_path, tables, counted](Platform::JobControl& control) {
            *counted = Engine::countRows(path, tables, [&control] { control.checkCancelled(); });
        },
        [this, entries, counted](const Platform::Job& job) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                // If countRows throws, nothing is assigned and counted stays empty, so each of
                // these rows gets the reason as its tooltip.
                if (k < counted->size()) {
                    m_tables[entries[k]].rows = (*counted)[k];
                    showRows(entries[k]);
                } else if (job.failure()) {
                    // No count, and no message: the list is still of use without one.
                    m_list->topLevelItem(static_cast<int>(entries[k]))
                        ->setToolTip(2, job.failure()->description());
                }
            }
        });
}

void fOpenTable::countServerRows()
{
    // One job per server: one that is slow to answer holds up only its own tables.
    std::map<QString, std::vector<std::size_t>> byServer;
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i].kind == Engine::TableEntry::Kind::Linked) {
            // Linked entries 1 and 4 on one connection and 2 on another give the groups {1, 4} and
            // {2}, hence two jobs.
            byServer[m_tables[i].connection].push_back(i);
        }
    }
    for (const auto& server : byServer) {
        const QString& connection = server.first;
        const std::vector<std::size_t>& entries = server.second;
        QStringList tables;
        for (const std::size_t i : entries) {
            tables.append(m_tables[i].remoteTable);
        }
        auto counted = std::make_shared<std::vector<Engine::ServerRows>>();
        // The lambdas copy connection and entries, which refer into byServer: that map is gone
        // when this function returns, while the jobs may still be running.
        startCounting(
            [connection, tables, counted](Platform::JobControl& control) {
                *counted = Engine::serverRows(connection, tables,
                                              [&control] { control.checkCancelled(); });
            },
            [this, entries, counted](const Platform::Job& job) {
                if (job.failure()) {
                    for (const std::size_t i : entries) {
                        m_list->topLevelItem(static_cast<int>(i))
                            ->setToolTip(2, job.failure()->description());
                    }
                    return;
                }
                // Stops at the shorter of the two, so entries the server gave no answer for keep
                // what they show.
                for (std::size_t k = 0; k < entries.size() && k < counted->size(); ++k) {
                    m_tables[entries[k]].rows = (*counted)[k].rows;
                    // Set before showRows, which builds the text from both rows and estimated.
                    m_tables[entries[k]].estimated = (*counted)[k].estimated;
                    showRows(entries[k]);
                }
            });
    }
}

void fOpenTable::startCounting(std::function<void(Platform::JobControl&)> work,
                               std::function<void(const Platform::Job&)> done)
{
    // The program owns the job, not the dialog: closing the dialog never waits for a count
    // still running.
    auto* job = new Platform::Job(std::move(work), QCoreApplication::instance());
    // Deletion waits for the event loop, so the job is still valid in the handler connected next,
    // which reads its outcome.
    connect(job, &Platform::Job::finished, job, &QObject::deleteLater);
    connect(job, &Platform::Job::finished, this, [this, job, done = std::move(done)] {
        --m_waiting;
        done(*job);
    });
    // Entries are not removed when a job ends, they only turn null, so m_waiting and not the size
    // of this vector tells how many are outstanding.
    m_counting.emplace_back(job);
    ++m_waiting;
    // Started only after both connections are made and the job is counted, so its end cannot be
    // missed or counted down too early.
    job->start();
}

void fOpenTable::showRows(std::size_t entry)
{
    m_list->topLevelItem(static_cast<int>(entry))->setText(2, rowsText(m_tables[entry]));
}

bool fOpenTable::countingRows() const
{
    return m_waiting > 0;
}

QString fOpenTable::chosenTable() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr) {
        return {};
    }
    // The index was stored by the constructor and m_tables keeps its size, so at() finds the
    // entry.
    return m_tables.at(item->data(0, Qt::UserRole).toULongLong()).name;
}
