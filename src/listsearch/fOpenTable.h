#pragma once

#include "engine/Tables.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <vector>

class QTreeWidget;

namespace Platform {
class Job;
class JobControl;
} // namespace Platform

// Edit, Open Table: lists the tables and views of a database, its server links among them, with
// their row counts, and lets the user choose one to open in a list-search window. The counts
// come in on jobs while the list is shown: one for the database's own tables, one per server.
class fOpenTable : public QDialog
{
    Q_OBJECT

public:
    // tables: what the database at path holds (Engine::listTables).
    fOpenTable(QString path, std::vector<Engine::TableEntry> tables, QWidget* parent = nullptr);
    ~fOpenTable() override;
    fOpenTable(const fOpenTable&) = delete;
    fOpenTable& operator=(const fOpenTable&) = delete;

    QTreeWidget* lstTables() const { return m_list; }
    // The chosen table's name; empty when none is chosen.
    QString chosenTable() const;
    // Whether the dialog was left with New Table from File.
    bool newFromFileChosen() const { return m_newFromFile; }
    // Whether the database or a server has yet to say how many rows its tables hold.
    bool countingRows() const;

private:
    void countLocalRows();
    void countServerRows();
    // Runs work on a job the program owns; done then has its outcome on the GUI thread.
    void startCounting(std::function<void(Platform::JobControl&)> work,
                       std::function<void(const Platform::Job&)> done);
    void showRows(std::size_t entry);

    QString m_path;
    std::vector<Engine::TableEntry> m_tables;
    QTreeWidget* m_list = nullptr;
    std::vector<QPointer<Platform::Job>> m_counting; // gone once they have ended
    int m_waiting = 0;
    bool m_newFromFile = false;
};
