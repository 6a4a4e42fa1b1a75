#pragma once

#include <functional>

namespace Globals {

// A window that may hold work the user has typed and not yet saved. Before the window closes,
// the database changes or the program ends, the frame asks it to save; it answers false when the
// user chose to go back to the work, and the close is then refused.
class Committable
{
public:
    virtual ~Committable() = default;
    virtual bool commitPendingWork() = 0;
    // The same without waiting for a save that runs apart: done hears the answer, before this
    // returns where it can.
    virtual void commitApart(const std::function<void(bool committed)>& done)
    {
        done(commitPendingWork());
    }
};

} // namespace Globals
