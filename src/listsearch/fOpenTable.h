#pragma once

#include "engine/Tables.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

// Edit, Open Table: lists the tables and views of a database, its server links among them, with
// their row counts where counting is cheap, and lets the user choose one to open in a
// list-search window.
class fOpenTable : public QDialog
{
    Q_OBJECT

public:
    // tables: what the database holds (Engine::listTables).
    explicit fOpenTable(std::vector<Engine::TableEntry> tables, QWidget* parent = nullptr);

    QTreeWidget* lstTables() const { return m_list; }
    // The chosen table's name; empty when none is chosen.
    QString chosenTable() const;

private:
    std::vector<Engine::TableEntry> m_tables;
    QTreeWidget* m_list = nullptr;
};
