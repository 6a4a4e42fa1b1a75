#pragma once

#include "engine/Tables.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QTreeWidget;

namespace Platform {
class Job;
}

// Edit, Open Table: lists the tables and views of a database, its server links among them, with
// their row counts where counting is cheap, and lets the user choose one to open in a
// list-search window. The servers' estimates come in on jobs while the list is shown.
class fOpenTable : public QDialog
{
    Q_OBJECT

public:
    // tables: what the database holds (Engine::listTables).
    explicit fOpenTable(std::vector<Engine::TableEntry> tables, QWidget* parent = nullptr);
    ~fOpenTable() override;
    fOpenTable(const fOpenTable&) = delete;
    fOpenTable& operator=(const fOpenTable&) = delete;

    QTreeWidget* lstTables() const { return m_list; }
    // The chosen table's name; empty when none is chosen.
    QString chosenTable() const;
    // Whether a server has yet to say how many rows its tables hold.
    bool countingRows() const;

private:
    void countServerRows();
    void showRows(std::size_t entry);

    std::vector<Engine::TableEntry> m_tables;
    QTreeWidget* m_list = nullptr;
    std::vector<QPointer<Platform::Job>> m_counting; // gone once they have ended
    int m_waiting = 0;
};
