#pragma once

#include "core/Frame.h"
#include "platform/CommonDialog.h"

#include <QMainWindow>
#include <QMap>
#include <QStringList>

class QMdiArea;

// What the list-search window's suites share.
namespace TestSupport {

// The frame as the core sees it: a main window with an inner area, the status messages kept.
class TestFrame : public Globals::Frame
{
public:
    TestFrame();
    ~TestFrame() override;
    QWidget* widget() override { return &window; }
    void setPanelText(int panel, const QString& text) override;
    QString panelText(int panel) const override { return panels.value(panel); }
    void setButtonEnabled(const QString&, bool) override {}
    Platform::CommonDialog& dialog() override { return commonDialog; }
    void setProgress(int) override {}

    QMainWindow window;
    QMdiArea* area = nullptr;
    QStringList status; // every text of panel 2, in order
    QMap<int, QString> panels;
    Platform::CommonDialog commonDialog;
};

// Keys as a keyboard delivers them, letters beyond Latin-1 included.
void typeInto(QWidget* widget, const QString& text);

// Customers whose names make searching hard, in table order: (name, contact) pairs for
// makeCustomersDb.
const QList<QStringList>& awkwardCustomers();

// Searches in awkwardCustomers(), as a test's data table: the search column's item, the text
// typed into the search box, the row that becomes current.
void addSearchCases();

} // namespace TestSupport
