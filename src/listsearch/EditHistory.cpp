#include "listsearch/EditHistory.h"

#include <algorithm>
#include <map>
#include <set>

namespace ListSearch {

namespace {

Engine::RowSource::Changes allFields(const Engine::RowSource::Row& row)
{
    Engine::RowSource::Changes values;
    for (std::size_t field = 0; field < row.size(); ++field) {
        values.emplace_hint(values.end(), static_cast<int>(field), row[field]);
    }
    return values;
}

} // namespace

EditHistory::Edits EditHistory::inverse(const Edits& made,
                                        const Engine::RowSource::Applied& applied)
{
    using Kind = Engine::RowSource::Edit::Kind;
    Edits back;
    back.reserve(made.size());
    // Taken back last edit first, so that each finds its row as the later ones left it.
    for (std::size_t i = made.size(); i-- > 0;) {
        const Engine::RowSource::Edit& edit = made[i];
        const Engine::RowSource::Row& row = applied.rows.at(i);
        Engine::RowSource::Edit undo;
        switch (edit.kind) {
        case Kind::Update:
            undo.kind = Kind::Update;
            undo.key = applied.keys.at(i);
            for (const auto& [field, value] : edit.values) {
                const auto before = edit.expected.find(field);
                undo.values[field] = before != edit.expected.end() ? before->second : QVariant();
            }
            // The whole row as the change left it, so that a row another program put under the
            // key is never written to.
            undo.expected = allFields(row);
            break;
        case Kind::Insert:
            undo.kind = Kind::Remove;
            undo.key = applied.keys.at(i);
            undo.expected = allFields(row);
            break;
        case Kind::Remove:
            undo.kind = Kind::Insert;
            undo.values = allFields(row);
            break;
        }
        back.push_back(std::move(undo));
    }
    return back;
}

void EditHistory::record(Edits made, Engine::RowSource::Applied applied, Engine::KeptRows kept)
{
    m_undo.push_back({std::move(made), {}, std::move(applied), std::move(kept)});
    m_redo.clear();
}

EditHistory::Edits& EditHistory::backOf(Step& step)
{
    if (step.applied) {
        if (!step.kept.empty()) {
            step.applied->rows = step.kept.rows();
            step.kept = {};
        }
        step.back = inverse(step.made, *step.applied);
        step.applied.reset();
    }
    return step.back;
}

const EditHistory::Edits& EditHistory::undoEdits()
{
    return backOf(m_undo.back());
}

void EditHistory::followKeys(const Edits& opposite, const Edits& made,
                             const Engine::RowSource::Applied& applied)
{
    // Edit i of made takes back edit n - 1 - i of opposite: a row added again there had the key
    // of the row that edit removed.
    std::map<qint64, qint64> moved;
    const std::size_t n = made.size();
    for (std::size_t i = 0; i < n && i < opposite.size(); ++i) {
        const qint64 old = opposite[n - 1 - i].key;
        if (made[i].kind == Engine::RowSource::Edit::Kind::Insert && old >= 0 &&
            old != applied.keys.at(i)) {
            moved[old] = applied.keys.at(i);
        }
    }
    if (moved.empty()) {
        return;
    }
    auto follow = [&moved](qint64& key) {
        if (const auto to = moved.find(key); to != moved.end()) {
            key = to->second;
        }
    };
    for (std::vector<Step>* steps : {&m_undo, &m_redo}) {
        for (Step& step : *steps) {
            for (Edits* edits : {&step.made, &step.back}) {
                for (Engine::RowSource::Edit& edit : *edits) {
                    follow(edit.key);
                }
            }
            if (step.applied) {
                for (qint64& key : step.applied->keys) {
                    follow(key); // the keys back will be worked out with
                }
            }
        }
    }
}

void EditHistory::undone(const Engine::RowSource::Applied& applied)
{
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    backOf(step);
    followKeys(step.made, step.back, applied);
    step.made = inverse(step.back, applied);
    m_redo.push_back(std::move(step));
}

void EditHistory::redone(const Engine::RowSource::Applied& applied)
{
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    followKeys(step.back, step.made, applied);
    step.back.clear();
    step.applied = applied;
    m_undo.push_back(std::move(step));
}

void EditHistory::takeInOthersChange(const Engine::RowSource::Delta& step, const Edits& own)
{
    using Kind = Engine::RowSource::Edit::Kind;
    // Rows read again because their part of the file changed may be other rows under the keys.
    if (step.reloaded || step.rowsUntold || step.changedKeys.empty() ||
        (m_undo.empty() && m_redo.empty())) {
        return;
    }
    // Changes back still to be worked out are worked out now where they hold an update; rows
    // added back (the undo of a delete) find nothing in the file to take in.
    for (Step& pending : m_undo) {
        if (pending.applied && std::any_of(pending.made.begin(), pending.made.end(),
                                           [](const Engine::RowSource::Edit& edit) {
                                               return edit.kind == Kind::Update;
                                           })) {
            backOf(pending);
        }
    }
    std::map<qint64, const Engine::RowSource::Row*> now;
    for (std::size_t i = 0; i < step.changedKeys.size() && i < step.changedRows.size(); ++i) {
        now[step.changedKeys[i]] = &step.changedRows[i];
    }
    // The fields of a row that a change coming before a step puts back first: what the step
    // finds in them is that change's, not the file's now.
    using Written = std::map<qint64, std::set<int>>;
    const auto write = [&now](Written& written, const Edits& edits) {
        for (const Engine::RowSource::Edit& edit : edits) {
            if (edit.kind == Kind::Update && now.count(edit.key) != 0) {
                for (const auto& [field, value] : edit.values) {
                    written[edit.key].insert(field);
                }
            }
        }
    };
    Written ownWritten;
    write(ownWritten, own);
    for (std::vector<Step>* steps : {&m_undo, &m_redo}) {
        Written written = ownWritten;
        // Newest first: the next to be taken back, or made again, comes before the others.
        for (auto at = steps->rbegin(); at != steps->rend(); ++at) {
            Edits& edits = steps == &m_undo ? at->back : at->made;
            for (Engine::RowSource::Edit& edit : edits) {
                const auto row = now.find(edit.key);
                if (edit.kind != Kind::Update || row == now.end()) {
                    continue;
                }
                const std::set<int>& kept = written[edit.key];
                for (auto& [field, value] : edit.expected) {
                    const auto index = static_cast<std::size_t>(field);
                    if (edit.values.count(field) == 0 && kept.count(field) == 0 &&
                        index < row->second->size()) {
                        value = (*row->second)[index];
                    }
                }
            }
            write(written, edits);
        }
    }
}

} // namespace ListSearch
