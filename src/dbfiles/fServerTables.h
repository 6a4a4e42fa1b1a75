#pragma once

#include "engine/server/MoveToServer.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Platform {
class Job;
}
class QComboBox;
class QLabel;
class QProgressBar;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// File, Server Tables: the links of the current database file to tables on a server. Adds a
// link (a connection string, or host, port, database and user), tests a connection by listing
// the server tables that hold the nine fields of "Customers", removes a link, moves the local
// "Customers" to a server, and installs the trigger that lets windows see others' changes at once.
class fServerTables : public QDialog
{
    Q_OBJECT

public:
    // closeWindows closes the windows that show the file's data before its links change; false
    // when one of them stayed open (the user went back to an edit).
    fServerTables(QString path, std::function<bool()> closeWindows, QWidget* parent = nullptr);
    ~fServerTables() override;

    void cmdTest_Click();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdMove_Click();
    void cmdTrigger_Click();
    void cmdCancel_Click();

    // A move, or a test of the connection, runs on a worker thread; the dialog stays alive and
    // can cancel it (a move until the server has its rows for good).
    bool moving() const;

    // What a test of the connection found: the server as shown, its tables with the nine fields.
    struct Tested
    {
        QString shown;
        QStringList tables;
    };
    // While a move runs, closing the dialog asks the move to stop; the dialog closes once it has.
    void reject() override;

    // The connection as given: the string when one is typed, else built from the fields.
    QString connectionText() const;

    // Tests make a step of a move fail through this; it runs on the move's worker thread.
    void setMoveCheckpoint(std::function<void(Engine::Server::MoveStep)> checkpoint)
    {
        m_checkpoint = std::move(checkpoint);
    }

private:
    void refreshLinks();
    // Remove Link and Install Live-View Trigger are available while a link is chosen.
    void showLinkButtons();
    QString selectedLink() const;
    bool report(const QString& tag, const std::function<void()>& body);
    void moveFinished(const Engine::Server::MoveResult& moved);
    void testFinished(Tested tested);
    // The move itself, once its probe connection found the server (and any broken-off move).
    void startMove(Engine::Server::MoveRequest request, bool brokenOff);
    // Runs step, which connects to the server, on a job as the test does: the dialog stays
    // live and Stop goes back. A server that asks for a password is asked here and the step
    // run again with the answer; then runs here once the step has run.
    void connectApart(const QString& tag, const QString& connection,
                      const std::function<void()>& step, const std::function<void()>& then);
    void setBusy(bool busy, const QString& doing = {});

    QString m_path;
    std::function<bool()> m_closeWindows;
    std::function<void(Engine::Server::MoveStep)> m_checkpoint;
    QTreeWidget* m_lstLinks = nullptr;
    QLineEdit* m_txtLocalName = nullptr;
    QLineEdit* m_txtConnection = nullptr;
    QLineEdit* m_txtHost = nullptr;
    QLineEdit* m_txtPort = nullptr;
    QLineEdit* m_txtDatabase = nullptr;
    QLineEdit* m_txtUser = nullptr;
    QComboBox* m_cboRemoteTable = nullptr;
    QList<QWidget*> m_idleOnly;     // enabled while no move runs
    QList<QPushButton*> m_linkOnly; // enabled while a link is chosen
    QPushButton* m_cmdCancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_lblStatus = nullptr;
    std::unique_ptr<Platform::Job> m_job;
    bool m_closeWhenDone = false;
    bool m_testing = false; // the job connects to the server (a test, a probe), not a move
};
