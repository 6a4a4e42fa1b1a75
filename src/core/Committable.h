#pragma once

namespace Globals {

// A window that may hold work the user has typed and not yet saved. Before the window closes,
// the database changes or the program ends, the frame asks it to save; it answers false when the
// user chose to go back to the work, and the close is then refused.
class Committable
{
public:
    virtual ~Committable() = default;
    virtual bool commitPendingWork() = 0;
};

} // namespace Globals
