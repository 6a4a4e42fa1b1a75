#pragma once

#include "platform/Services.h"

#include <memory>

class QWidget;

namespace Platform {

class HelpWindow;

// The real services, on Qt Widgets.
class QtServices : public Services
{
public:
    QtServices();
    ~QtServices() override;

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

    // The viewer the help commands opened; null before the first and after Quit.
    HelpWindow* helpViewer() const { return m_helpViewer.get(); }

private:
    QString m_helpFile;
    // One viewer for the whole run, so Quit reaches the viewer every command used.
    std::unique_ptr<HelpWindow> m_helpViewer;
};

// Splits "Name (*.ext)|*.ext|All (*.*)|*.*|" into Qt's name filters.
QStringList qtNameFilters(const QString& filter);

} // namespace Platform
