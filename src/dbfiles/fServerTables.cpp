/*
 * Lets the user manage a database file's links to server tables from one dialog. Handlers read the
 * widgets on the GUI thread; connection tests, moves and trigger installs go to a worker job in
 * m_job, which hands its result back through an object both sides share. From start to finish
 * setBusy keeps the link list and the new-link group disabled, so one job runs at a time. Handlers
 * that change links have m_closeWindows close the windows first and give up if one stays open.
 * Closing the dialog during a job only asks for a cancel; the job's finish handler then does the
 * closing.
 */
#include "dbfiles/fServerTables.h"

#include "base/Error.h"
#include "core/ErrorTags.h"
#include "core/VelError.h"
#include "engine/server/ConnectionString.h"
#include "engine/server/Links.h"
#include "engine/server/ServerTable.h"
#include "engine/server/Trigger.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

namespace Links = Engine::Links;
namespace Server = Engine::Server;

// The local table that a move takes, and the name first offered for a new link.
const QString customers = QStringLiteral("Customers");

// The nine fields the list-search window shows.
const QStringList& nineFields()
{
    // Built on the first call. C++ makes that initialisation thread-safe, which matters because
    // testConnection calls this from a worker thread.
    static const QStringList fields{"Customer Id", "Customer Name", "Contact details",
                                    "Addr1",       "Addr2",         "Addr3",
                                    "Addr4",       "Telephone",     "Fax"};
    return fields;
}

// Connects and lists the tables that hold the nine fields; on any thread.
fServerTables::Tested testConnection(const QString& text)
{
    // A local object, so it is destroyed on the thread that made it, also when the listing throws.
    // Only texts go back to the dialog.
    Server::Connection connection(text);
    return {connection.shown(), Server::tablesWithFields(connection, nineFields())};
}

// The parent owns the returned widget; the object name lets findChild reach it.
QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* push = new QPushButton(text, parent);
    push->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter in a text field could click one.
    // Turning that off keeps Enter from starting a test, a move or a removal.
    push->setAutoDefault(false);
    return push;
}

} // namespace

fServerTables::fServerTables(QString path, std::function<bool()> closeWindows, QWidget* parent)
    : QDialog(parent), m_path(std::move(path)), m_closeWindows(std::move(closeWindows))
{
    setObjectName(QStringLiteral("fServerTables"));
    setWindowTitle(QCoreApplication::translate("fServerTables", "Server Tables"));
    setProperty("helpContext", 10);

    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QCoreApplication::translate(
                       "fServerTables",
                       "Tables of this database file can be links to tables on a database "
                       "server. The list-search window then works on the server table. Passwords "
                       "are never stored: the server's password file, service file or "
                       "sign-on is used, or you are asked once a run."),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_lstLinks = new QTreeWidget(this);
    m_lstLinks->setObjectName(QStringLiteral("lstLinks"));
    m_lstLinks->setAccessibleName(QCoreApplication::translate("fServerTables", "Links"));
    m_lstLinks->setHeaderLabels({QCoreApplication::translate("fServerTables", "Name"),
                                 QCoreApplication::translate("fServerTables", "Server table"),
                                 QCoreApplication::translate("fServerTables", "Connection")});
    m_lstLinks->setRootIsDecorated(false);
    m_lstLinks->header()->setStretchLastSection(true);
    layout->addWidget(m_lstLinks);

    auto* linkButtons = new QHBoxLayout;
    QPushButton* remove =
        button("cmdRemove", QCoreApplication::translate("fServerTables", "&Remove Link"), this);
    QPushButton* trigger =
        button("cmdTrigger",
               QCoreApplication::translate("fServerTables", "Install &Live-View Trigger"), this);
    linkButtons->addWidget(remove);
    linkButtons->addWidget(trigger);
    // The link buttons act on the chosen link: without one, there is nothing for them to do.
    m_linkOnly = {remove, trigger};
    for (QPushButton* needsLink : m_linkOnly) {
        needsLink->setToolTip(
            QCoreApplication::translate("fServerTables", "Choose a link in the list first"));
    }
    linkButtons->addStretch();
    layout->addLayout(linkButtons);

    auto* add = new QGroupBox(QCoreApplication::translate("fServerTables", "New link"), this);
    auto* form = new QFormLayout(add);
    m_txtLocalName = lineEdit("txtLocalName", add);
    // Only a suggestion for Add Link, where the user may type another name. The move ignores this
    // field and takes the customers constant.
    m_txtLocalName->setText(customers);
    m_txtConnection = lineEdit("txtConnection", add);
    m_txtConnection->setPlaceholderText(QCoreApplication::translate(
        "fServerTables", "host=server dbname=sales sslmode=require, or empty for PGHOST..."));
    m_txtHost = lineEdit("txtHost", add);
    m_txtPort = lineEdit("txtPort", add);
    m_txtDatabase = lineEdit("txtDatabase", add);
    m_txtUser = lineEdit("txtUser", add);
    m_cboRemoteTable = new QComboBox(add);
    m_cboRemoteTable->setObjectName(QStringLiteral("cboRemoteTable"));
    // Editable, because a move names a table that does not exist yet and a link can be added
    // without a test. It also creates the line edit used next: lineEdit() is null for a combo box
    // that is not editable.
    m_cboRemoteTable->setEditable(true);
    // The box typed into is heard by the same name as the list it belongs to.
    m_cboRemoteTable->lineEdit()->setAccessibleName(
        QCoreApplication::translate("fServerTables", "Server table"));
    form->addRow(QCoreApplication::translate("fServerTables", "&Name in this file:"),
                 m_txtLocalName);
    form->addRow(QCoreApplication::translate("fServerTables", "&Connection string:"),
                 m_txtConnection);
    form->addRow(QCoreApplication::translate("fServerTables", "or &host:"), m_txtHost);
    form->addRow(QCoreApplication::translate("fServerTables", "&port:"), m_txtPort);
    form->addRow(QCoreApplication::translate("fServerTables", "&database:"), m_txtDatabase);
    form->addRow(QCoreApplication::translate("fServerTables", "&user:"), m_txtUser);
    form->addRow(QCoreApplication::translate("fServerTables", "Server &table:"), m_cboRemoteTable);
    auto* addButtons = new QHBoxLayout;
    QPushButton* test =
        button("cmdTest", QCoreApplication::translate("fServerTables", "T&est"), add);
    QPushButton* addLink =
        button("cmdAdd", QCoreApplication::translate("fServerTables", "&Add Link"), add);
    QPushButton* move =
        button("cmdMove",
               QCoreApplication::translate("fServerTables", "&Move Customers to the Server"), add);
    addButtons->addWidget(test);
    addButtons->addWidget(addLink);
    addButtons->addWidget(move);
    addButtons->addStretch();
    form->addRow(addButtons);
    layout->addWidget(add);

    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgMove"));
    // The job's progressed signal goes straight into setValue, so its values are read on this 0 to
    // 100 scale.
    m_progress->setRange(0, 100);
    m_progress->setAccessibleName(
        QCoreApplication::translate("fServerTables", "Progress of the move"));
    m_progress->setVisible(false);
    m_cmdCancel =
        button("cmdCancel", QCoreApplication::translate("fServerTables", "&Stop the Move"), this);
    m_cmdCancel->setVisible(false);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setAccessibleDescription(QCoreApplication::translate("fServerTables", "Status"));
    progressRow->addWidget(m_lblStatus, 1);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_cmdCancel);
    layout->addLayout(progressRow);
    // Disabling the group box disables the fields and buttons inside it too. The progress bar,
    // Stop and Close are left out, as they are needed while a job runs.
    m_idleOnly = {m_lstLinks, remove, trigger, add};

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->setObjectName(QStringLiteral("cmdClose"));
    layout->addWidget(close);

    connect(test, &QPushButton::clicked, this, &fServerTables::cmdTest_Click);
    connect(addLink, &QPushButton::clicked, this, &fServerTables::cmdAdd_Click);
    connect(remove, &QPushButton::clicked, this, &fServerTables::cmdRemove_Click);
    connect(move, &QPushButton::clicked, this, &fServerTables::cmdMove_Click);
    connect(trigger, &QPushButton::clicked, this, &fServerTables::cmdTrigger_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &fServerTables::cmdCancel_Click);
    // Close has the reject role. The pointer names the base method, but the call is virtual, so a
    // click reaches the overridden reject() and its handling of a running job.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Follows the current item however it changes, by mouse, keyboard or code, so the link buttons
    // agree with selectedLink().
    connect(m_lstLinks, &QTreeWidget::currentItemChanged, this, &fServerTables::showLinkButtons);

    // Comes last because refreshLinks needs m_lstLinks and m_linkOnly filled in. If the links
    // cannot be read, the dialog still opens, with an empty list.
    report(QLatin1String(VelError::Tags::fServerTables::Form_Load), [this] { refreshLinks(); });
}

// Defined here, not in the header, because the header only declares Platform::Job and the
// unique_ptr needs the complete type to delete it.
fServerTables::~fServerTables() = default;

// Covers tests and probes as well as moves. The pointer alone does not tell: it is null before the
// first job and after connectApart released one, while a finished test or move stays in m_job
// until it is replaced.
bool fServerTables::moving() const
{
    return m_job && m_job->running();
}

// The window's own close button comes through here too, since QDialog's close event calls reject()
// and is ignored if the dialog is still visible afterwards.
void fServerTables::reject()
{
    if (moving()) {
        m_closeWhenDone = true;
        // The result is not looked at: the dialog closes when the job ends, whether the cancel
        // took effect or came too late.
        m_job->cancel();
        return;
    }
    QDialog::reject();
}

// Switches the whole dialog between idle and busy. Both directions reset the bar to 0, and going
// idle also clears the status text.
void fServerTables::setBusy(bool busy, const QString& doing)
{
    for (QWidget* widget : std::as_const(m_idleOnly)) {
        widget->setEnabled(!busy);
    }
    // Has to follow the loop. Going idle, the loop enables the link buttons with everything else,
    // and this call turns them off again when no link is chosen. It reads the list's enabled
    // state, which the loop has just set.
    showLinkButtons();
    m_progress->setValue(0);
    m_progress->setVisible(busy);
    m_cmdCancel->setVisible(busy);
    m_cmdCancel->setEnabled(busy);
    m_lblStatus->setText(busy ? doing : QString());
    // The wording depends on m_testing, so that flag has to be set before setBusy(true) is called.
    m_cmdCancel->setText(m_testing
                             ? QCoreApplication::translate("fServerTables", "&Stop")
                             : QCoreApplication::translate("fServerTables", "&Stop the Move"));
}

// Runs body at once on the calling thread. Callers take false to mean that body failed and stop
// there, so what body was to fill in is used only after true.
bool fServerTables::report(const QString& tag, const std::function<void()>& body)
{
    const Platform::WaitCursor wait;
    return VelError::trap(tag, body);
}

// Reads the links from the file again instead of patching the list, so it shows what is stored.
// clear() drops the current item, which is why the buttons are set anew at the end.
void fServerTables::refreshLinks()
{
    m_lstLinks->clear();
    for (const Links::Link& link : Links::links(m_path)) {
        auto* item = new QTreeWidgetItem(m_lstLinks, {link.localName, link.remoteTable,
                                                      Server::withoutPassword(link.connection)});
        // The link's name is kept as data, and selectedLink() reads it from there, independent of
        // the text shown in the columns.
        item->setData(0, Qt::UserRole, link.localName);
    }
    showLinkButtons();
}

// A link button needs both a chosen link and an enabled list, so a change of the current item
// cannot wake it while a job runs.
void fServerTables::showLinkButtons()
{
    const bool chosen = !selectedLink().isEmpty();
    for (QPushButton* needsLink : std::as_const(m_linkOnly)) {
        needsLink->setEnabled(chosen && m_lstLinks->isEnabled()); // the list is off during a move
    }
}

// Gives an empty string when no item is current; the handlers for removing and for the trigger
// return quietly on that.
QString fServerTables::selectedLink() const
{
    const QTreeWidgetItem* item = m_lstLinks->currentItem();
    return item != nullptr ? item->data(0, Qt::UserRole).toString() : QString();
}

// A typed string wins as a whole and is not merged with the fields: with "host=a" typed and "b" in
// the host field, the result is "host=a". Blanks alone count as nothing typed, and the four fields
// are used.
QString fServerTables::connectionText() const
{
    const QString typed = m_txtConnection->text().trimmed();
    if (!typed.isEmpty()) {
        return typed;
    }
    return Server::fromFields(
        {m_txtHost->text(), m_txtPort->text(), m_txtDatabase->text(), m_txtUser->text()});
}

void fServerTables::cmdTest_Click()
{
    // The assignment to m_job below would destroy a job that is still running, so a second start
    // is refused. The disabled button is not enough, as this method can also be called directly.
    if (moving()) {
        return;
    }
    // Connected on a job: a server that is slow or silent holds up nothing but the test.
    auto tested = std::make_shared<Tested>();
    // The job gets a copy of the text, because widgets may be read only on the GUI thread. The
    // result is shared through a shared_ptr, so it lives as long as either side needs it.
    m_job = std::make_unique<Platform::Job>(
        [text = connectionText(), tested](Platform::JobControl& control) {
            try {
                *tested = testConnection(text);
            } catch (...) {
                control.checkCancelled(); // a user who went back hears of no failure
                throw;
            }
            // A stop that came while the connection attempt was blocking takes effect here, so a
            // late result is not shown to a user who gave up.
            control.checkCancelled();
        });
    // With this as the context object, the handler runs on the dialog's thread and is dropped if
    // the dialog is destroyed first.
    connect(m_job.get(), &Platform::Job::finished, this, [this, tested] { testFinished(*tested); });
    m_testing = true;
    setBusy(true, QCoreApplication::translate("fServerTables", "Connecting to the server..."));
    m_job->start();
}

void fServerTables::testFinished(Tested tested)
{
    setBusy(false);
    m_testing = false;
    const std::optional<VelError::Error> failure = m_job->failure();
    const QString tag = QLatin1String(VelError::Tags::fServerTables::cmdTest_Click);
    const bool known = !failure;
    // A missing password is a question to put to the user, not an error to show, unless the dialog
    // is only waiting to close.
    if (failure && failure->number() == VelError::Number::ServerPasswordNeeded &&
        !m_closeWhenDone) {
        // Only this thread asks for a password; the test runs again with the answer.
        if (report(tag, [this] { Server::askPassword(connectionText()); })) {
            cmdTest_Click();
        }
        return;
    }
    if (failure && !m_job->wasCancelled()) {
        VelError::ReportError(tag, failure->number(), failure->description());
    }
    if (known && !m_closeWhenDone) {
        // Saved first, because clear() also empties the edit box of an editable combo box.
        const QString typed = m_cboRemoteTable->currentText();
        m_cboRemoteTable->clear();
        m_cboRemoteTable->addItems(tested.tables);
        // A name the user typed stays. With the tables "a" and "b" found, an empty box becomes "a"
        // but a typed "c" remains "c". The second test also keeps front() from being called on an
        // empty list.
        m_cboRemoteTable->setEditText(
            typed.isEmpty() && !tested.tables.isEmpty() ? tested.tables.front() : typed);
        const QString found =
            tested.tables.isEmpty()
                ? QCoreApplication::translate(
                      "fServerTables",
                      "No table there holds the nine fields of \"Customers\"; Move "
                      "Customers to the Server makes one.")
                : QCoreApplication::translate(
                      "fServerTables", "These tables hold the nine fields of \"Customers\":\n%1")
                      .arg(tested.tables.join(QLatin1Char('\n')));
        // Both values go in with a single arg call, so a "%2" inside the server's name is not
        // taken for a place marker.
        Platform::services().msgBox(
            QCoreApplication::translate("fServerTables", "Connected to the server '%1'.\n\n%2")
                .arg(tested.shown, found),
            Platform::Style::Information, QString());
    }
    // Carries out the close that reject() put off while the test was running.
    if (m_closeWhenDone) {
        QDialog::reject();
    }
}

void fServerTables::cmdAdd_Click()
{
    // A name that already has a link is replaced only when the user says so: the windows on the
    // old link close first, their rows saved, and the old link is gone.
    const QString name = m_txtLocalName->text();
    // Filled from inside the lambda to tell two cases apart: a failed lookup makes report return
    // false, while a name without a link returns true and leaves this empty.
    std::optional<Links::Link> existing;
    if (!report(QLatin1String(VelError::Tags::fServerTables::cmdAdd_Click),
                [&] { existing = Links::find(m_path, name); })) {
        return;
    }
    if (existing) {
        const QString prompt =
            QCoreApplication::translate(
                "fServerTables",
                "The name '%1' already links to the table '%2' on the server '%3'.\n\nReplace "
                "that link? Windows showing its rows are closed first, their changes saved.")
                .arg(name, existing->remoteTable, Server::shownConnection(existing->connection));
        if (Platform::services().msgBox(prompt,
                                        Platform::Style::OkCancel + Platform::Style::Exclamation,
                                        QString()) != Platform::Answer::Ok) {
            return;
        }
    }
    report(QLatin1String(VelError::Tags::fServerTables::cmdAdd_Click), [this] {
        // Asked only after the user has agreed to a replacement, so declining closes no windows.
        // False means that one stayed open, and the links are left alone.
        if (!m_closeWindows()) {
            return;
        }
        // If this throws, the refresh is skipped and the list goes on showing the links as last
        // read.
        Links::add(m_path,
                   {m_txtLocalName->text(), connectionText(), m_cboRemoteTable->currentText()});
        refreshLinks();
    });
}

void fServerTables::cmdRemove_Click()
{
    // Copied before the prompt, so the link removed is the one the prompt named; the list plays no
    // further part until it is refreshed.
    const QString name = selectedLink();
    if (name.isEmpty()) {
        return;
    }
    const QString prompt =
        QCoreApplication::translate(
            "fServerTables", "Remove the link '%1'?\n\nThe table on the server is not touched; the "
                             "file's own table of that name, if it has one, is used again.")
            .arg(name);
    if (Platform::services().msgBox(prompt,
                                    Platform::Style::OkCancel + Platform::Style::Exclamation,
                                    QString()) != Platform::Answer::Ok) {
        return;
    }
    report(QLatin1String(VelError::Tags::fServerTables::cmdRemove_Click), [&] {
        if (!m_closeWindows()) {
            return;
        }
        Links::remove(m_path, name);
        refreshLinks();
    });
}

void fServerTables::cmdMove_Click()
{
    // A snapshot of the input. The probe and the move both work from copies of it, so they use the
    // same connection and table.
    Server::MoveRequest request{m_path, customers, connectionText(),
                                m_cboRemoteTable->currentText().trimmed()};
    if (request.remoteTable.isEmpty()) {
        Platform::services().msgBox(
            QCoreApplication::translate("fServerTables", "Give the name of the new table on the "
                                                         "server first."),
            Platform::Style::Exclamation, QString());
        return;
    }
    const QString prompt =
        QCoreApplication::translate(
            "fServerTables",
            "Move the table \"Customers\" of this file to the new table '%1' on the "
            "server '%2'?\n\nEvery row is copied; only when all of them are there is "
            "the file's table renamed to a backup name and the link added.")
            .arg(request.remoteTable, Server::shownConnection(request.connection));
    if (Platform::services().msgBox(prompt,
                                    Platform::Style::OkCancel + Platform::Style::Exclamation,
                                    QString()) != Platform::Answer::Ok) {
        return;
    }
    // Connected first, on a job: a broken-off move is asked about before the move begins, and
    // a password the server asks for is asked here, so the move's own connection finds it.
    bool closed = false;
    // Stops in two cases: m_closeWindows threw, or it returned false because a window stayed open.
    // This comes after the confirmation and before the first contact with the server.
    if (!report(QLatin1String(VelError::Tags::fServerTables::cmdMove_Click),
                [&] { closed = m_closeWindows(); }) ||
        !closed) {
        return;
    }
    auto brokenOff = std::make_shared<bool>(false);
    // The lambdas copy request and the shared pointer, because this method has returned by the
    // time they run. The flag is written on the worker and read only after the probe has
    // succeeded.
    connectApart(
        QLatin1String(VelError::Tags::fServerTables::cmdMove_Click), request.connection,
        [request, brokenOff] {
            Server::Connection probe(request.connection);
            *brokenOff = Server::brokenOffMove(probe, request);
        },
        [this, request, brokenOff] { startMove(request, *brokenOff); });
}

// Takes the request by value because the user's choice about a broken-off move is written into it.
// The windows have been closed by then, and connectApart has emptied m_job, so storing the new job
// destroys no other.
void fServerTables::startMove(Server::MoveRequest request, bool brokenOff)
{
    if (brokenOff) {
        // A move killed after the server's commit left the server copy and the file as it was.
        const int choice = Platform::services().choose(
            QCoreApplication::translate(
                "fServerTables",
                "An earlier move of \"Customers\" to '%1' was broken off after the server had "
                "its copy; the file still holds its own table.\n\nFinish the move (the copy is "
                "made again from the rows the file holds now), or remove the server copy?")
                .arg(request.remoteTable),
            {QCoreApplication::translate("fServerTables", "Finish the move"),
             QCoreApplication::translate("fServerTables", "Remove the server copy"),
             QCoreApplication::translate("fServerTables", "Cancel")},
            Platform::Style::Exclamation, QString());
        // The answer is a position in the list of texts above: 0 finishes, 1 removes, 2 cancels.
        // Reordering the texts means changing these numbers too.
        if (choice == 2) {
            return;
        }
        request.brokenOff = choice == 0 ? Server::BrokenOff::Finish : Server::BrokenOff::Remove;
    }
    auto moved = std::make_shared<Server::MoveResult>();
    // The checkpoint is copied into the job, so the worker does not read a member that
    // setMoveCheckpoint could change meanwhile.
    m_job = std::make_unique<Platform::Job>(
        [request, moved, checkpoint = m_checkpoint](Platform::JobControl& control) {
            auto step = [&](Server::MoveStep at) {
                control.checkCancelled();
                // Once the server has committed, the move runs to its end.
                if (at == Server::MoveStep::CommitServer && !control.commit()) {
                    // A cancel can arrive between the check above and commit(). commit() then
                    // returns false, and this second check ends the move before the server
                    // commits.
                    control.checkCancelled();
                }
                // Comes after the cancel checks. An exception thrown by the checkpoint leaves
                // through moveTable like a failure of that step.
                if (checkpoint) {
                    checkpoint(at);
                }
            };
            *moved = Server::moveTable(request, step, [&control](double fraction) {
                control.progress(fraction);
                // A stop is looked for at each progress report as well, so it need not wait for
                // the next step.
                control.checkCancelled();
            });
        });
    connect(m_job.get(), &Platform::Job::progressed, m_progress, &QProgressBar::setValue);
    connect(m_job.get(), &Platform::Job::finished, this, [this, moved] { moveFinished(*moved); });
    setBusy(true,
            QCoreApplication::translate("fServerTables", "Moving \"Customers\" to the server..."));
    // Started last, so no signal can come before its handler is connected and the dialog shows as
    // busy.
    m_job->start();
}

// Runs step on a worker job and, if it succeeds, then on the dialog's thread. The outcomes are
// tested in a fixed order: the dialog is waiting to close, a password is needed, another failure,
// success. A step the user stopped leads to no error message and does not run then.
void fServerTables::connectApart(const QString& tag, const QString& connection,
                                 const std::function<void()>& step,
                                 const std::function<void()>& then)
{
    m_job = std::make_unique<Platform::Job>([step](Platform::JobControl& control) {
        try {
            step();
        } catch (...) {
            control.checkCancelled(); // a user who went back hears of no failure
            throw;
        }
        control.checkCancelled();
    });
    // Copies tag, connection, step and then, since the references passed in may no longer be valid
    // when the job ends.
    connect(m_job.get(), &Platform::Job::finished, this, [=, this] {
        setBusy(false);
        m_testing = false;
        const std::optional<VelError::Error> failure = m_job->failure();
        const bool cancelled = m_job->wasCancelled();
        // The failure and the cancelled flag are read before this, as m_job is empty from here on.
        // It has to be empty because a repeat of the step, or then itself, may store a new job in
        // it.
        m_job.release()->deleteLater(); // its signal is still being delivered
        if (m_closeWhenDone) {
            QDialog::reject();
        } else if (failure && failure->number() == VelError::Number::ServerPasswordNeeded) {
            // Only this thread asks for a password; the step runs again with the answer.
            if (report(tag, [&] { Server::askPassword(connection); })) {
                // Repeats as often as the server asks for a password, with a new job each round.
                // It ends when asking fails.
                connectApart(tag, connection, step, then);
            }
        } else if (failure && !cancelled) {
            VelError::ReportError(tag, failure->number(), failure->description());
        } else if (!failure) {
            report(tag, then);
        }
    });
    m_testing = true;
    setBusy(true, QCoreApplication::translate("fServerTables", "Connecting to the server..."));
    m_job->start();
}

void fServerTables::cmdCancel_Click()
{
    // cancel() tells whether the stop was accepted. If it was not, the button and the status text
    // stay as they are and the job runs on.
    if (moving() && m_job->cancel()) {
        // Shows that the request was taken; the job itself ends at its next check. setBusy enables
        // the button again for the next job.
        m_cmdCancel->setEnabled(false);
        m_lblStatus->setText(
            m_testing ? QCoreApplication::translate("fServerTables", "Stopping...")
                      : QCoreApplication::translate("fServerTables", "Stopping the move..."));
    }
}

void fServerTables::moveFinished(const Server::MoveResult& moved)
{
    setBusy(false);
    const std::optional<VelError::Error> failure = m_job->failure();
    const bool cancelled = m_job->wasCancelled();
    // Done whatever the outcome and before the messages, so the list already shows the link when
    // the user reads that the move succeeded.
    refreshLinks();
    // Tested before failure, since a job that was stopped can carry a failure too and would
    // otherwise be reported as an error.
    if (cancelled) {
        Platform::services().msgBox(
            QCoreApplication::translate("fServerTables",
                                        "The move was stopped. The file and the server "
                                        "are as they were."),
            Platform::Style::Information, QString());
    } else if (failure) {
        VelError::ReportError(QLatin1String(VelError::Tags::fServerTables::cmdMove_Click),
                              failure->number(), failure->description());
    } else if (moved.removed) {
        Platform::services().msgBox(
            QCoreApplication::translate("fServerTables",
                                        "The server copy of the broken-off move was removed; "
                                        "\"Customers\" stays in the file."),
            Platform::Style::Information, QString());
    } else {
        // Chained arg calls are enough here: the first value is a number and cannot bring in a
        // place marker of its own.
        Platform::services().msgBox(
            QCoreApplication::translate(
                "fServerTables",
                "%1 rows of \"Customers\" are now on the server. The file keeps its "
                "own copy as the table '%2'.")
                .arg(moved.rows)
                .arg(moved.backupTable),
            Platform::Style::Information, QString());
    }
    if (m_closeWhenDone) {
        QDialog::reject();
    }
}

void fServerTables::cmdTrigger_Click()
{
    const QString name = selectedLink();
    if (name.isEmpty()) {
        return;
    }
    std::optional<Links::Link> link;
    const QString tag = QLatin1String(VelError::Tags::fServerTables::cmdTrigger_Click);
    // The list may be older than the file's links, so the link is looked up again; if it is gone,
    // nothing happens.
    if (!report(tag, [&] { link = Links::find(m_path, name); }) || !link) {
        return;
    }
    // Installed on a job: a slow or silent server holds up nothing but the install.
    auto installed = std::make_shared<QString>();
    // Uses the connection stored with the link, not what stands in the fields for a new link. No
    // windows are closed, because the link itself does not change.
    connectApart(
        tag, link->connection,
        [link = *link, installed] {
            Server::Connection connection(link.connection);
            const std::optional<Server::TableInfo> table =
                Server::describeTable(connection, link.remoteTable);
            // Checked before the install, so a missing table is named together with its server.
            // Thrown on the worker, the error comes back as the job's failure, and connectApart
            // reports it.
            if (!table) {
                throw VelError::Error(VelError::Number::TableNotFound,
                                      QCoreApplication::translate(
                                          "fServerTables", "The server '%1' has no table '%2'.")
                                          .arg(connection.shown(), link.remoteTable));
            }
            Server::installTrigger(connection, *table);
            *installed = table->shown;
        },
        [installed] {
            Platform::services().msgBox(
                QCoreApplication::translate(
                    "fServerTables", "Windows on '%1' now see the changes of other users at once.")
                    .arg(*installed),
                Platform::Style::Information, QString());
        });
}
