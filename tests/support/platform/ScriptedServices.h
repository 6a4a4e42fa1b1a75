#pragma once

#include "platform/Services.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>
#include <optional>

namespace Platform {

// The test stand-in: answers are queued beforehand and every call is recorded in order, so a
// test drives a whole command and then checks exactly what the user would have seen.
class ScriptedServices : public Services
{
public:
    struct Call
    {
        // "msgBox", "choose", "fileDialog", "password", "import", "help", "cursor", "doEvents"
        QString kind;
        QString text; // prompt, dialog title, or help command name
        int style = 0;
        QString title;
        FileDialogRequest dialog;
        QStringList buttons;   // the captions a choice offered
        QString defaultButton; // the caption Enter chooses
        QString escapeButton;  // the caption Esc chooses
        // An import dialog: the delimiter it guessed, and its grid as the answer left it.
        char delimiter = 0;
        ImportPreview preview;
        bool newTable = false;
    };

    // Installs itself for its lifetime and puts back what was there before.
    ScriptedServices();
    ~ScriptedServices() override;
    ScriptedServices(const ScriptedServices&) = delete;
    ScriptedServices& operator=(const ScriptedServices&) = delete;

    void queueAnswer(int answer) { m_answers.enqueue(answer); }
    // The caption of the button the next choice is answered with; a choice with nothing
    // queued takes the button Esc chooses.
    void queueChoice(const QString& caption) { m_choices.enqueue(caption); }
    void queueFile(const QString& path) { m_files.enqueue(path); }
    void queueCancel() { m_files.enqueue(QString()); }
    // Answers of the password dialog; a null string cancels. None queued: cancelled.
    void queuePassword(const QString& password) { m_passwords.enqueue(password); }
    // The answer of the next import dialog: the delimiter (0: the one it guessed), by position
    // or by name, the new table's name. None queued: cancelled.
    void queueImport(char delimiter = 0, bool byPosition = false, const QString& tableName = {})
    {
        m_imports.enqueue(ImportChoice{delimiter, byPosition, tableName});
    }
    void queueImportCancel() { m_imports.enqueue(std::nullopt); }
    // Runs when the next message box shows, before it is answered (for example to check
    // state while the box is up).
    void setOnMsgBox(std::function<void(const Call&)> hook) { m_onMsgBox = std::move(hook); }

    void setNow(const QDateTime& now) { m_now = now; }

    int showMessage(const QString& prompt, int style, const QString& title) override;
    int showChoice(const QString& prompt, const QStringList& buttons, int style,
                   const QString& title, int defaultButton, int escapeButton) override;
    std::optional<QString> fileDialog(const FileDialogRequest& request) override;
    void setWaitCursor(bool on) override;
    void doEvents() override;
    QDateTime now() override;
    std::optional<QString> showPasswordDialog(const QString& prompt) override;
    std::optional<ImportChoice> showImportDialog(const ImportRequest& request) override;
    void setHelpFile(const QString& path) override { m_helpFile = path; }
    const QString& helpFile() const { return m_helpFile; }
    void help(HelpCommand command, int context) override;

    const QList<Call>& calls() const { return m_calls; }
    QList<Call> calls(const QString& kind) const;
    QStringList messages() const; // the prompts of every message box and choice, in order
    int cursorDepth() const { return m_cursorDepth; }
    int maxCursorDepth() const { return m_maxCursorDepth; }
    void clear() { m_calls.clear(); }

private:
    Services* m_previous = nullptr;
    QQueue<int> m_answers;
    QQueue<QString> m_choices;
    QQueue<QString> m_files;
    QQueue<QString> m_passwords;
    QQueue<std::optional<ImportChoice>> m_imports;
    QList<Call> m_calls;
    std::function<void(const Call&)> m_onMsgBox;
    QDateTime m_now;
    QString m_helpFile;
    int m_cursorDepth = 0;
    int m_maxCursorDepth = 0;
};

} // namespace Platform
