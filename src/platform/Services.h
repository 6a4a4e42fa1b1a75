#pragma once

#include <QDateTime>
#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The platform layer: every service of the windowing system that the program's behaviour
// depends on goes through here, so that a test can put a scripted stand-in in its place.
namespace Platform {

// Message box styles, added together as the callers give them.
namespace Style {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
} // namespace Style

// Answers of a message box.
namespace Answer {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
} // namespace Answer

// What the file dialog is asked to show.
struct FileDialogRequest
{
    QString title;
    QString filter;     // "Name (*.ext)|*.ext|..." pairs
    QString defaultExt; // added to a name typed without extension
    QString fileName;   // preselected name
    bool save = false;  // save mode accepts new names; open mode needs an existing file
    bool hideReadOnly = true;
    bool fileMustExist = true;
};

// What the import dialog shows of a file of delimited text, read with one delimiter.
struct ImportPreview
{
    QStringList header;
    std::vector<QStringList> rows; // the first rows after the header
    QStringList kinds;             // per column: what its values look like, in words
    QString problem;               // why the file does not read this way; empty when it does
};

// What the import dialog asks about a file before its rows are added.
struct ImportRequest
{
    QString title;
    QString prompt;       // what the import does, in a sentence or two
    char delimiter = ','; // the one the file seems to use: comma, semicolon or tab
    // The file's first lines read with a delimiter, as the user chooses one.
    std::function<ImportPreview(char delimiter)> preview;
    // Ask for the name of a new table; else whether the columns go by name or position.
    bool newTable = false;
    QString tableName; // offered first
};

// What the user chose in the import dialog.
struct ImportChoice
{
    char delimiter = ',';
    bool byPosition = false;
    QString tableName; // a new table's name as typed, trimmed
};

// Commands for the help viewer.
enum class HelpCommand
{
    Contents,
    Search, // the search with an empty keyword
    HelpOnHelp,
    Context, // the topic of a context number
    Quit
};

class Services
{
public:
    virtual ~Services() = default;

    // Modal message box; returns Answer::Ok or Answer::Cancel. An empty title means the
    // application title.
    int msgBox(const QString& prompt, int style, const QString& title);
    // A message box is up. Its own event loop runs other handlers meanwhile; what they have to
    // tell the user waits until it is answered.
    bool messageShowing() const { return m_messagesUp > 0; }

    // Modal message box whose buttons carry the given captions; returns the index of the button
    // chosen. Enter and Esc both choose the button at safe, the one that loses nothing; without
    // one, Enter chooses the first and Esc the last.
    int choose(const QString& prompt, const QStringList& buttons, int style, const QString& title,
               int safe = -1);

    // Modal file dialog; the chosen full path, or nothing when the user cancelled.
    virtual std::optional<QString> fileDialog(const FileDialogRequest& request) = 0;

    // The application-wide wait pointer; calls nest.
    virtual void setWaitCursor(bool on) = 0;

    // Lets pending window messages run once.
    virtual void doEvents() = 0;

    virtual QDateTime now() = 0;

    // Modal dialog that asks for a password, typed unseen; nothing when the user cancelled.
    std::optional<QString> passwordDialog(const QString& prompt);

    // Modal dialog that shows a file's first rows and the kinds of values found, as a grid, and
    // asks for the delimiter and how the columns go; nothing when the user cancelled.
    std::optional<ImportChoice> importDialog(const ImportRequest& request);

    // The application's help file, which every help command and the context help show.
    virtual void setHelpFile(const QString& path) = 0;
    virtual void help(HelpCommand command, int context) = 0;

protected:
    // The message boxes themselves, for msgBox, choose, passwordDialog and importDialog.
    virtual int showMessage(const QString& prompt, int style, const QString& title) = 0;
    // defaultButton is chosen by Enter, escapeButton by Esc.
    virtual int showChoice(const QString& prompt, const QStringList& buttons, int style,
                           const QString& title, int defaultButton, int escapeButton) = 0;
    virtual std::optional<QString> showPasswordDialog(const QString& prompt) = 0;
    virtual std::optional<ImportChoice> showImportDialog(const ImportRequest& request) = 0;

private:
    template <class Box> auto whileUp(Box&& box)
    {
        ++m_messagesUp;
        const auto answered = qScopeGuard([this] { --m_messagesUp; });
        return box();
    }

    int m_messagesUp = 0;
};

// The services in use. The program installs the Qt ones at start; tests install a stand-in.
Services& services();
void setServices(Services* services);
// Whether services are installed: code that may run before or after them asks first.
bool hasServices();

// Shows the wait pointer for as long as it lives.
class WaitCursor
{
public:
    WaitCursor() { services().setWaitCursor(true); }
    ~WaitCursor() { services().setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace Platform
