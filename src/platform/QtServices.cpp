/*
 * Answers the program's requests for dialogs, pointer, time and help with Qt widgets. Each dialog
 * is a local object over the active window: it is filled from the arguments, run modally, and its
 * result turned into an index, an answer code or an optional that is empty on cancel. The help
 * commands share state instead: one viewer is made on demand for the current help file and kept
 * until Quit or a command under another file.
 */
#include "platform/QtServices.h"

#include "platform/Desktop.h"
#include "platform/ImportDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace Platform {

namespace {

// Qt's own widgets keep state of their own (the file dialog its history and last folder) in a
// toolkit settings file beside Halvoren.ini. The program's settings are Halvoren.ini alone, so the
// toolkit's go where no file can be made: they last for the run and are never written.
void keepNoToolkitSettings()
{
    // setPath counts only for settings objects made afterwards, so this runs from the constructor,
    // before the services show a dialog.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
}

} // namespace

QtServices::QtServices()
{
    keepNoToolkitSettings();
}
// The header only declares HelpWindow, and unique_ptr needs the whole type to delete it, so the
// destructor is defined here.
QtServices::~QtServices() = default;

namespace {

void setUp(QMessageBox& box, const QString& prompt, int style, const QString& title)
{
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
    box.setText(prompt);
    // The style is a sum of an icon and a button part. 49 is 48 + 1: masked with 0x70 it gives 48,
    // the warning icon, and with 0x0F it gives 1, Ok and Cancel. Other icon values show none.
    const int icon = style & 0x70;
    if (icon == Style::Exclamation) {
        box.setIcon(QMessageBox::Warning);
    } else if (icon == Style::Information) {
        box.setIcon(QMessageBox::Information);
    }
}

} // namespace

int QtServices::showMessage(const QString& prompt, int style, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    setUp(box, prompt, style, title);
    if ((style & 0x0F) == Style::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

std::optional<QString> QtServices::showPasswordDialog(const QString& prompt)
{
    bool ok = false;
    const QString password =
        QInputDialog::getText(QApplication::activeWindow(), QApplication::applicationName(), prompt,
                              QLineEdit::Password, QString(), &ok);
    // An empty password that was accepted is an answer; only ok tells it from a cancelled dialog.
    if (!ok) {
        return std::nullopt;
    }
    return password;
}

std::optional<ImportChoice> QtServices::showImportDialog(const ImportRequest& request)
{
    ImportDialog dialog(request, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.choice();
}

int QtServices::showChoice(const QString& prompt, const QStringList& buttons, int style,
                           const QString& title, int defaultButton, int escapeButton)
{
    QMessageBox box(QApplication::activeWindow());
    setUp(box, prompt, style, title);
    QList<QAbstractButton*> added;
    for (const QString& caption : buttons) {
        // One role for each caption, so Qt reads no accept or reject into them; Enter and Esc are
        // set by index below.
        added.append(box.addButton(caption, QMessageBox::ActionRole));
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.value(defaultButton)));
        box.setEscapeButton(added.value(escapeButton));
    }
    box.exec();
    // With buttons of its own, the box's exec() result is no index, so the clicked button is
    // looked up in the list. A button that is not in it, as when no captions were given, counts as
    // escapeButton.
    const qsizetype chosen = added.indexOf(box.clickedButton());
    return static_cast<int>(chosen < 0 ? escapeButton : chosen);
}

QStringList qtNameFilters(const QString& filter)
{
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Names stand at even places, their patterns after them. "Text (*.txt)|*.txt|All (*.*)|*.*|"
    // splits into five parts, the last empty: places 0 and 2 are taken, and a last part without a
    // partner is dropped. Qt reads the patterns from the brackets in the name.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts.at(i);
    }
    return filters;
}

namespace {

// "*.*" is every file where the filter texts come from; here it would pass over names without
// a full stop.
bool everyFile(const QString& patterns)
{
    // One such pattern among several is enough: "*.txt;*.*" counts as every file.
    const QStringList each = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return each.contains(QStringLiteral("*.*")) || each.contains(QStringLiteral("*"));
}

} // namespace

std::optional<QString> QtServices::fileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    // The filter handler below looks for the file system model inside the dialog, which only Qt's
    // own dialog has.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    const QStringList shown = qtNameFilters(request.filter);
    dialog.setNameFilters(shown);
    dialog.setDefaultSuffix(request.defaultExt);
    // Under a filter of every file, every file is listed and a typed name is taken whole.
    const QStringList parts = request.filter.split(QLatin1Char('|'));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // Filter number i has its patterns at place 2 * i + 1 of the split text: the second
        // filter, index 1, finds them at place 3. An unknown filter gives -1 and keeps the default
        // suffix.
        const qsizetype index = shown.indexOf(filter);
        const bool all = index >= 0 && everyFile(parts.value(2 * index + 1));
        dialog.setDefaultSuffix(all ? QString() : request.defaultExt);
        auto* listed = dialog.findChild<QFileSystemModel*>();
        if (all && listed != nullptr) {
            listed->setNameFilters({QStringLiteral("*")});
        }
    });
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving takes any name; opening insists on an existing file only when the request does.
    dialog.setFileMode(request.save || !request.fileMustExist ? QFileDialog::AnyFile
                                                              : QFileDialog::ExistingFile);
    if (request.save) {
        // A database file is chosen, not replaced: the caller decides what an existing name means.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

void QtServices::setWaitCursor(bool on)
{
    if (on) {
        // Qt keeps override cursors on a stack, which is how calls nest: after two calls with
        // true, one with false still leaves the wait pointer. Each true needs its false.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void QtServices::doEvents()
{
    // Handlers run inside this call, so the caller's state may have changed when it returns.
    QCoreApplication::processEvents();
}

QDateTime QtServices::now()
{
    return QDateTime::currentDateTime();
}

void QtServices::help(HelpCommand command, int context)
{
    // Handled first, so that Quit does not make a viewer just to close it.
    if (command == HelpCommand::Quit) {
        m_helpViewer.reset();
        return;
    }
    if (m_helpViewer && m_helpViewer->helpFile() != m_helpFile) {
        m_helpViewer.reset(); // another help file: its own viewer
    }
    if (!m_helpViewer) {
        m_helpViewer = desktopParts().helpViewer(m_helpFile);
    }
    switch (command) {
    case HelpCommand::Contents:
        m_helpViewer->showContents();
        break;
    case HelpCommand::Search:
        m_helpViewer->showSearch();
        break;
    case HelpCommand::HelpOnHelp:
        m_helpViewer->showHelpOnHelp();
        break;
    case HelpCommand::Context:
        m_helpViewer->showContext(context);
        break;
    // Has returned above; listed so that the switch names every command.
    case HelpCommand::Quit:
        break;
    }
}

} // namespace Platform
