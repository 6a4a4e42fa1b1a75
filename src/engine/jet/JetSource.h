#pragma once

#include "engine/jet/JetReader.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Progress.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct sqlite3;

namespace Engine::Jet {

// An open Jet / ACE database. Opening reads the list of tables, which proves the file readable.
// The rows are read only when someone asks for the engine handle: the file is then converted once
// into a private SQLite copy that is opened read-only, so that every query, the list-search
// window's result set and find-first work on it as on any database of the program's own, and any
// attempt to change it fails with the engine's read-only error. The copy goes with the object.
class JetSource
{
public:
    explicit JetSource(const QString& path);
    ~JetSource();
    JetSource(const JetSource&) = delete;
    JetSource& operator=(const JetSource&) = delete;

    const QList<Table>& tables() const { return m_tables; }
    int formatVersion() const { return m_version; }

    // The read-only SQLite copy, made on first use. Making it reports progress, which may stop
    // it; nothing of a copy not finished is kept.
    sqlite3* handle(const Progress& progress = {});

private:
    QString m_path;
    QList<Table> m_tables;
    int m_version = -1;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    Connection m_copy; // after the folder: closed before the folder goes
};

} // namespace Engine::Jet
