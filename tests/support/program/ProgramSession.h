#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class mdiMain;

namespace TestSupport {

class Sandbox;

// Stores a "Customers" database with the rows at Data/Halvoren.mdb in the sandbox and makes it
// the default in the settings file, so the start needs nothing from the program's folder.
// Returns the database's path.
QString storeDefaultDatabase(const Sandbox& sandbox, const QList<QStringList>& rows);

// The program as main() runs it: Main builds, loads and shows the main window, and the end
// discards every window still loaded. Message boxes go to whatever services are installed.
class ProgramSession
{
public:
    ProgramSession();
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // What Main answered: false when the start was given up. A file is the one named on the
    // command line.
    bool start(const QString& file = {});
    mdiMain* frame() const { return m_frame.get(); }

    // Opens a menu of the menu bar with the mouse, as the user does.
    void openMenu(const QString& menu);
    // Chooses an item of a menu of the menu bar with the mouse, as the user does.
    void choose(const QString& menu, const QString& item);
    // The offscreen platform leaves a closed menu active; a window system gives the activation
    // back to the frame.
    void giveActivationBack();
    // Ends the run as main() does: the main window and every window still loaded go.
    void end();

private:
    std::unique_ptr<mdiMain> m_frame;
};

} // namespace TestSupport
