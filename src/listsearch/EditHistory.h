#pragma once

#include "engine/rows/RowSource.h"

#include <optional>
#include <vector>

namespace ListSearch {

// The changes saved through one window, newest last, to be undone and made again. Each step is
// kept as the edits that make it and the edits that take it back, both checked like a save: an
// edit finds its row as the step left it, or it is refused.
class EditHistory
{
public:
    using Edits = std::vector<Engine::RowSource::Edit>;

    // A batch just made, as apply() answered it; what could be redone is dropped. The edits
    // that take it back are worked out when first asked for: a delete of many rows keeps the
    // rows as read, not yet as edits, in kept when given (in place of applied's rows).
    void record(Edits made, Engine::RowSource::Applied applied, Engine::KeptRows kept = {});

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // The edits that take back the newest step, and that make the step last taken back again.
    const Edits& undoEdits();
    const Edits& redoEdits() const { return m_redo.back().made; }
    // The step was taken back, or made again, as apply() answered.
    void undone(const Engine::RowSource::Applied& applied);
    void redone(const Engine::RowSource::Applied& applied);
    // Others' change the window was told of: a field the steps do not change back takes the
    // row's new value as what they find there, as a save takes it in. own are the edits this
    // window made in the same change; what they wrote is not others'. A step of values read
    // again without being told (reloaded) is not taken in: it may be another row under the key.
    void takeInOthersChange(const Engine::RowSource::Delta& step, const Edits& own);

    // The edits that take back the edits made, as apply() answered: a change back to the values
    // it found, a new row removed, a removed row added again.
    static Edits inverse(const Edits& made, const Engine::RowSource::Applied& applied);

private:
    struct Step
    {
        Edits made;
        Edits back;
        // What made answered, while back is still to be worked out from it.
        std::optional<Engine::RowSource::Applied> applied;
        Engine::KeptRows kept; // applied's rows, while not yet made into rows
    };
    static Edits& backOf(Step& step);
    // A row added again may have a key of its own: the other steps follow it. made are the
    // edits just applied, opposite those they took back.
    void followKeys(const Edits& opposite, const Edits& made,
                    const Engine::RowSource::Applied& applied);

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
};

} // namespace ListSearch
