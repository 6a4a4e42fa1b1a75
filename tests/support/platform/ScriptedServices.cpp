/*
 * Stands in for the user and the clock: each dialog call is recorded, then answered from the queue
 * of its own kind, or with a default when that queue is empty. The constructor installs the object
 * as the current services and the destructor puts the former ones back, so nested instances must
 * end in reverse order. clear() empties only the record; queued answers and cursor depths stay.
 */
#include "ScriptedServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

namespace Platform {

ScriptedServices::ScriptedServices()
{
    // services() throws when nothing is installed; remember exactly what was.
    try {
        m_previous = &services();
    } catch (const std::logic_error&) {
        m_previous = nullptr;
    }
    setServices(this);
}

ScriptedServices::~ScriptedServices()
{
    setServices(m_previous);
}

int ScriptedServices::showMessage(const QString& prompt, int style, const QString& title)
{
    Call call;
    call.kind = QStringLiteral("msgBox");
    call.text = prompt;
    call.style = style;
    call.title = title;
    m_calls.append(call);
    // The call is already recorded and the answer not yet taken, so the hook can look at calls()
    // and still queue the answer for this very box. It stays set for later boxes.
    if (m_onMsgBox) {
        m_onMsgBox(call);
    }
    return m_answers.isEmpty() ? Answer::Ok : m_answers.dequeue();
}

std::optional<QString> ScriptedServices::showPasswordDialog(const QString& prompt)
{
    Call call;
    call.kind = QStringLiteral("password");
    call.text = prompt;
    m_calls.append(call);
    if (m_passwords.isEmpty()) {
        return std::nullopt;
    }
    QString password = m_passwords.dequeue();
    // Only a null string cancels; an empty one that is not null is returned as a password.
    if (password.isNull()) {
        return std::nullopt;
    }
    return password;
}

std::optional<ImportChoice> ScriptedServices::showImportDialog(const ImportRequest& request)
{
    Call call;
    call.kind = QStringLiteral("import");
    call.text = request.prompt;
    call.title = request.title;
    call.delimiter = request.delimiter;
    call.newTable = request.newTable;
    std::optional<ImportChoice> answer = m_imports.isEmpty() ? std::nullopt : m_imports.dequeue();
    // A delimiter of 0 takes over the request's guess: queueImport() on a request with ';' answers
    // ';'. This comes before the preview, which needs the final delimiter.
    if (answer && answer->delimiter == 0) {
        answer->delimiter = request.delimiter;
    }
    // The grid the user looked at before answering.
    call.preview = request.preview(answer ? answer->delimiter : request.delimiter);
    m_calls.append(call);
    // Stands for an Import button that cannot be pressed while the preview reports a problem;
    // cancelling is still possible. The call is recorded first, so its preview can be examined
    // after the throw.
    if (answer && !call.preview.problem.isEmpty()) {
        throw std::logic_error("ScriptedServices::importDialog: Import is unavailable: " +
                               call.preview.problem.toStdString());
    }
    return answer;
}

int ScriptedServices::showChoice(const QString& prompt, const QStringList& buttons, int style,
                                 const QString& title, int defaultButton, int escapeButton)
{
    Call call;
    call.kind = QStringLiteral("choose");
    call.text = prompt;
    call.style = style;
    call.title = title;
    call.buttons = buttons;
    // value() gives an empty caption for an index outside the list, so a choice without such a
    // button is recorded without failing.
    call.defaultButton = buttons.value(defaultButton);
    call.escapeButton = buttons.value(escapeButton);
    m_calls.append(call);
    if (m_onMsgBox) {
        m_onMsgBox(call);
    }
    if (m_choices.isEmpty()) {
        return escapeButton;
    }
    const QString caption = m_choices.dequeue();
    // The caption must equal an offered one exactly: with "Yes" and "No", a queued "No" returns 1.
    // A caption that is not offered throws, so a wrong script cannot pass as some other answer.
    const qsizetype chosen = buttons.indexOf(caption);
    if (chosen < 0) {
        throw std::logic_error("ScriptedServices::choose: no button " + caption.toStdString());
    }
    return static_cast<int>(chosen);
}

std::optional<QString> ScriptedServices::fileDialog(const FileDialogRequest& request)
{
    Call call;
    call.kind = QStringLiteral("fileDialog");
    call.text = request.title;
    call.dialog = request;
    m_calls.append(call);
    if (m_files.isEmpty()) {
        return std::nullopt;
    }
    QString path = m_files.dequeue();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Like the real dialog: a name typed without extension gets the default one.
    const QString name = path.section(QLatin1Char('/'), -1);
    // Only the last path section is checked, so a dot in a folder does not count: "/a.b/list" with
    // "mdb" becomes "/a.b/list.mdb".
    if (!request.defaultExt.isEmpty() && !name.contains(QLatin1Char('.'))) {
        path += QLatin1Char('.') + request.defaultExt;
    }
    return path;
}

void ScriptedServices::setWaitCursor(bool on)
{
    // Balanced calls bring the depth back to 0, while the maximum still shows that the wait cursor
    // was on.
    m_cursorDepth += on ? 1 : -1;
    m_maxCursorDepth = std::max(m_maxCursorDepth, m_cursorDepth);
    Call call;
    call.kind = QStringLiteral("cursor");
    call.text = on ? QStringLiteral("wait") : QStringLiteral("default");
    m_calls.append(call);
}

void ScriptedServices::doEvents()
{
    Call call;
    call.kind = QStringLiteral("doEvents");
    m_calls.append(call);
    // Recorded before the events run, so calls made by their handlers follow it in the record.
    QCoreApplication::processEvents();
}

QDateTime ScriptedServices::now()
{
    // A time set with setNow() stands still until it is set again.
    return m_now.isValid() ? m_now : QDateTime::currentDateTime();
}

namespace {

QString helpCommandName(HelpCommand command)
{
    switch (command) {
    case HelpCommand::Contents:
        return QStringLiteral("Contents");
    case HelpCommand::Search:
        return QStringLiteral("Search");
    case HelpCommand::HelpOnHelp:
        return QStringLiteral("HelpOnHelp");
    case HelpCommand::Context:
        return QStringLiteral("Context");
    case HelpCommand::Quit:
        return QStringLiteral("Quit");
    }
    return QString::number(static_cast<int>(command));
}

} // namespace

void ScriptedServices::help(HelpCommand command, int context)
{
    Call call;
    call.kind = QStringLiteral("help");
    call.text = helpCommandName(command);
    // The context number travels in the style field.
    call.style = context;
    m_calls.append(call);
}

QList<ScriptedServices::Call> ScriptedServices::calls(const QString& kind) const
{
    QList<Call> result;
    for (const Call& call : m_calls) {
        if (call.kind == kind) {
            result.append(call);
        }
    }
    return result;
}

QStringList ScriptedServices::messages() const
{
    QStringList result;
    for (const Call& call : m_calls) {
        if (call.kind == QLatin1String("msgBox") || call.kind == QLatin1String("choose")) {
            result << call.text;
        }
    }
    return result;
}

} // namespace Platform
