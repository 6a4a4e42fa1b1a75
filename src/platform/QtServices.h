#pragma once

#include "platform/Services.h"

#include <QPointer>

class QWidget;

namespace Platform {

class HelpViewer;

// The real services, on Qt Widgets.
class QtServices : public Services
{
public:
    QtServices();
    ~QtServices() override;

    int msgBox(const QString& prompt, int style, const QString& title) override;
    std::optional<QString> fileDialog(const FileDialogRequest& request) override;
    void setWaitCursor(bool on) override;
    void doEvents() override;
    QDateTime now() override;
    void setHelpFile(const QString& path) override { m_helpFile = path; }
    void help(HelpCommand command, int context) override;

private:
    QString m_helpFile;
};

// Splits "Name (*.ext)|*.ext|All (*.*)|*.*|" into Qt's name filters.
QStringList qtNameFilters(const QString& filter);

} // namespace Platform
