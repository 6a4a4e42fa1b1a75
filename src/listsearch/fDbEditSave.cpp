// The list-search window's saves of the row being edited, and the questions it asks when a save
// does not go through.
#include "listsearch/fDbEdit.h"

#include "core/ShownJob.h"
#include "core/Title.h"
#include "listsearch/DBGrid.h"
#include "listsearch/DataSet.h"
#include "listsearch/FieldValue.h"
#include "listsearch/GridModel.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>
#include <QTimer>

using namespace ListSearch;

namespace {

// A value as the user reads it in a message.
QString quotedValue(const QVariant& value)
{
    // A null is shown as (empty) without quotes, which keeps it apart from an empty text, shown as
    // a pair of quotes.
    return value.isNull() ? QStringLiteral("(empty)")
                          : QLatin1Char('"') + FieldValue::shown(value) + QLatin1Char('"');
}

} // namespace

// Starts the save of the pending row and returns without waiting for it. The outcome handler asks
// what is needed, then calls then with whether the user went back to the row, then saves a row
// left meanwhile, and last releases the queued work. A Retry leaves the handler early, so none of
// these happen until the repeated save has its own outcome.
void fDbEdit::saveApart(const std::function<void(bool wentBack)>& then)
{
    m_model->startSave([this, then](const SaveResult& result) {
        // Taken down before any question, as the save it stands for is over. The status line is
        // reset only if this save had put its text there.
        if (m_saveShown) {
            m_saveShown.reset();
            Globals::SetStatus(QCoreApplication::translate("mdiMain", "Ready"));
        }
        AfterSave after = AfterSave::Done;
        {
            // The flag covers the questions and ends with this block, so followOthers is held back
            // while they are open but not by this flag once then runs.
            const QScopedValueRollback<bool> asking(m_asking, true);
            after = askAfterSave(result);
            if (after == AfterSave::Done && m_model->hasOrphan()) {
                settleOrphan(); // the row typed into meanwhile was deleted elsewhere
            }
        }
        if (after == AfterSave::Retry) {
            // Saved again once this outcome is through.
            m_retrying = true;
            // The new save starts from the event loop, after this handler has returned. m_retrying
            // marks the gap in between, when no save is running although one is due. The row is
            // looked up again because it may have been saved or reverted in that gap, in which
            // case there is nothing left to go back to.
            QTimer::singleShot(0, this, [this, then] {
                m_retrying = false;
                if (m_model->pendingRow()) {
                    saveApart(then);
                } else {
                    then(false);
                }
            });
            return;
        }
        // Kept in a member as well as passed on, because saveNow and the work queued by saveBehind
        // read it after this handler has run.
        m_wentBack = after == AfterSave::GoBack;
        then(m_wentBack);
        saveRowLeft();
        runAfterSaves();
    });
    Platform::Job* job = m_data->changeJob();
    // Tested after startSave, since the outcome may already have been handled by then. Only a save
    // that is still running, and is not shown yet, gets its place in the status bar.
    if (m_model->saving() && job != nullptr && job->running() && !m_saveShown) {
        // A save held up (a lock, a slow server) can be stopped from the status bar or with
        // Esc; the window stays live meanwhile.
        m_saveShown.emplace(*job, Globals::fileCommands(), true);
        Globals::SetStatus(QCoreApplication::translate("fDbEdit", "Saving the row ..."));
    }
}

// Calls then once the pending row has been dealt with: at once with false when there is none,
// after its save otherwise. While another save must be waited for, the whole request is queued and
// starts from the top at its turn, because by then yet another save may be running.
void fDbEdit::saveBehind(const std::function<void(bool wentBack)>& then)
{
    if (mustWait()) {
        afterSaves([this, then] {
            // Going back concerns the save that was waited for. If its row is still pending,
            // starting another save would put the same question again straight after the user had
            // answered it.
            if (m_wentBack && m_model->pendingRow()) {
                then(true); // the user chose the row over what waited for its save
                return;
            }
            saveBehind(then);
        });
        return;
    }
    if (!m_model->pendingRow()) {
        then(false);
        return;
    }
    saveApart(then);
}

void fDbEdit::afterSaves(std::function<void()> next)
{
    m_afterSaves.push_back(std::move(next));
}

void fDbEdit::runAfterSaves()
{
    if (m_afterSaves.empty()) {
        return;
    }
    // Not inside the save's own outcome: that may be told in the middle of other work.
    QTimer::singleShot(0, this, [this] {
        // The condition is tested before each item because an item may start a save itself; the
        // rest then stay queued until that save's outcome calls runAfterSaves again.
        while (!saveRunning() && !m_afterSaves.empty()) {
            // Taken off the queue before it runs, so an item that queues itself again, as
            // saveBehind does, goes to the end and is not the one removed.
            const std::function<void()> next = std::move(m_afterSaves.front());
            m_afterSaves.pop_front();
            const QScopedValueRollback<bool> inTurn(m_runningQueued, true);
            next();
        }
    });
}

// Runs work when no row is pending and no save has to be waited for. That can be before this
// returns or much later, so work must own what it captures and check again what it relies on, as
// stepHistory does. If the user goes back to the row, work is dropped for good.
void fDbEdit::whenSaved(const std::function<void()>& work)
{
    // The editor is flushed before pendingRow is asked, so that text still being typed counts as a
    // change to the row.
    m_grid->flushEditor();
    if (!m_model->pendingRow() && !mustWait()) {
        work();
        return;
    }
    saveBehind([this, work](bool wentBack) {
        if (wentBack && m_model->pendingRow()) {
            showRowBack();
            return;
        }
        whenSaved(work); // a row typed into meanwhile is saved too
    });
}

void fDbEdit::saveRowLeft()
{
    // A row typed into while another was being saved, and left since, is saved as leaving it
    // would have saved it.
    const std::optional<int> pending = m_model->pendingRow();
    // A pending row that is still the current one is left alone, since the user may be typing in
    // it. With row 3 pending and row 7 current, the row change to 7 is played again, now that no
    // save is in the way.
    if (pending && !saveRunning() && !m_closing && *pending != m_grid->currentIndex().row()) {
        DBGList_RowChange(m_grid->currentIndex().row());
    }
}

void fDbEdit::showRowBack()
{
    const std::optional<int> back = m_model->pendingRow();
    if (!back) {
        return;
    }
    // The cast gives null when the window does not sit in an MDI subwindow; then only the row and
    // the focus are restored. A minimized window is opened first so that the row can be seen.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        if (sub->isMinimized()) {
            sub->showNormal();
        }
        if (sub->mdiArea() != nullptr) {
            sub->mdiArea()->setActiveSubWindow(sub);
        }
    }
    returnToRow(*back);
    m_grid->setFocus();
}

// Saves the row before returning, for callers that cannot wait for a callback. True means the user
// chose to go back to the row, so the caller must give up what it was about to do; false means the
// row was saved, discarded or otherwise settled.
bool fDbEdit::saveNow()
{
    if (m_model->saving()) {
        // Cleared first because it still holds the answer of an earlier save. finishSave brings
        // the running save to its outcome, whose handler sets it again. A Retry chosen there
        // returns before doing so, which leaves it false and lets the loop below do the saving.
        m_wentBack = false;
        m_model->finishSave(); // its outcome is settled as it would have been
        if (m_wentBack) {
            return true;
        }
    }
    for (;;) {
        const SaveResult result = m_model->saveRow();
        const QScopedValueRollback<bool> asking(m_asking, true);
        const AfterSave after = askAfterSave(result);
        if (after != AfterSave::Retry) {
            return after == AfterSave::GoBack;
        }
    }
}

bool fDbEdit::goBackAfterFailedSave(const QString& reason)
{
    const QString prompt =
        QCoreApplication::translate(
            "fDbEdit", "The changes to the row could not be saved.\n\n%1\n\nChoose OK to go back "
                       "to the row and correct it, or Cancel to discard the changes.")
            .arg(reason);
    return Platform::services().msgBox(prompt,
                                       Platform::Style::OkCancel + Platform::Style::Exclamation,
                                       QString()) == Platform::Answer::Ok;
}

// Turns the result of a save into what the caller does next. Done leaves nothing to do: a discard
// has already reverted the row here. GoBack leaves the typed values in place. Retry saves nothing
// itself; the caller has to. Both callers hold m_asking during the call.
fDbEdit::AfterSave fDbEdit::askAfterSave(const SaveResult& result)
{
    switch (result.kind) {
    case SaveResult::Kind::Saved:
        return AfterSave::Done;
    case SaveResult::Kind::Cancelled:
        return AfterSave::GoBack; // the user stopped it: the row stays as typed
    case SaveResult::Kind::Changed:
        return askAfterConflict(result);
    case SaveResult::Kind::Deleted:
        settleOrphan();
        return AfterSave::Done;
    case SaveResult::Kind::Busy: {
        const QString prompt =
            QCoreApplication::translate(
                "fDbEdit", "The changes to the row could not be saved: another program is "
                           "writing to the database.\n\n%1\n\nChoose Retry to try again, "
                           "Go back to return to the row, or Discard to drop the changes.")
                .arg(result.message);
        // Enter and Esc go back to the row: they keep what was typed.
        const int goBack = 1;
        // The answer is the button's position: 0 Retry, 1 Go back, 2 Discard. The order of the
        // texts and the tests below must change together.
        const int choice =
            Platform::services().choose(prompt,
                                        {QCoreApplication::translate("fDbEdit", "Retry"),
                                         QCoreApplication::translate("fDbEdit", "Go back"),
                                         QCoreApplication::translate("fDbEdit", "Discard")},
                                        Platform::Style::Exclamation, QString(), goBack);
        if (choice == 0) {
            return AfterSave::Retry; // refused again, maybe for another reason
        }
        if (choice == 1) {
            return AfterSave::GoBack;
        }
        m_model->revertRow();
        return AfterSave::Done;
    }
    case SaveResult::Kind::FileGone: {
        // Nothing can be corrected in the row: what was typed stays there to be copied.
        const QString prompt =
            QCoreApplication::translate(
                "fDbEdit", "The changes to the row could not be saved.\n\n%1\n\nChoose OK "
                           "to go back to the row, where what you typed stays, or Cancel to "
                           "discard the changes.")
                .arg(result.message);
        if (Platform::services().msgBox(prompt,
                                        Platform::Style::OkCancel + Platform::Style::Exclamation,
                                        QString()) == Platform::Answer::Ok) {
            return AfterSave::GoBack;
        }
        m_model->revertRow();
        return AfterSave::Done;
    }
    case SaveResult::Kind::Failed:
        if (goBackAfterFailedSave(result.message)) {
            return AfterSave::GoBack;
        }
        m_model->revertRow();
        return AfterSave::Done;
    }
    return AfterSave::Done;
}

// Lists each field that differs and lets the user pick a side. A field typed into is shown against
// the typed value, such as Price: now "10" in the file, "12" typed here; one not typed into is
// shown against the value first read.
fDbEdit::AfterSave fDbEdit::askAfterConflict(const SaveResult& result)
{
    const Engine::RowSource::Saved& conflict = result.conflict;
    const Engine::RowSource::Changes read = m_model->readValues();
    QStringList lines;
    for (const int field : conflict.differing) {
        const auto typed = result.typed.find(field);
        // A field without a column in the grid gives a negative number and is listed under its
        // field name instead of a caption.
        const int column = m_model->columnOfField(m_data->fields().at(field));
        const QString name =
            column >= 0 ? m_model->columns().at(column).caption : m_data->fields().at(field);
        const QString now = quotedValue(conflict.current.at(static_cast<std::size_t>(field)));
        if (typed == result.typed.end()) {
            // A field not typed into: the row in the file may not be the one read.
            const auto was = read.find(field);
            lines.append(
                QCoreApplication::translate("fDbEdit", "%1: now %2 in the file, %3 "
                                                       "when read here")
                    .arg(name, now, quotedValue(was != read.end() ? was->second : QVariant())));
            continue;
        }
        // A typed null and a typed empty text both read (empty) here, while quotedValue on the
        // file's side keeps the two apart.
        lines.append(QCoreApplication::translate("fDbEdit", "%1: now %2 in the file, %3 typed here")
                         .arg(name, now,
                              !typed->second.isNull() && !typed->second.toString().isEmpty()
                                  ? QLatin1Char('"') + typed->second.toString() + QLatin1Char('"')
                                  : QStringLiteral("(empty)")));
    }
    const QString prompt =
        QCoreApplication::translate(
            "fDbEdit", "Another user changed this row after you began to edit it, so your "
                       "changes were not saved.\n\n%1\n\nChoose Save mine to write your "
                       "values over theirs, Take theirs to drop what you typed, or Go back "
                       "to return to the row with what you typed.")
            .arg(lines.join(QLatin1Char('\n')));
    // Enter and Esc go back to the row with what was typed: neither the other user's change
    // nor the typed values are lost by a key pressed in haste.
    const int goBack = 2;
    const int choice =
        Platform::services().choose(prompt,
                                    {QCoreApplication::translate("fDbEdit", "Save mine"),
                                     QCoreApplication::translate("fDbEdit", "Take theirs"),
                                     QCoreApplication::translate("fDbEdit", "Go back")},
                                    Platform::Style::Exclamation, QString(), goBack);
    if (choice == 1) {
        m_model->revertRow();
        return AfterSave::Done;
    }
    // Save mine is 0 and Take theirs was handled above, so any other answer keeps the typed values
    // and writes nothing.
    if (choice != 0) {
        return AfterSave::GoBack;
    }
    m_model->overwriteTheirs(conflict);
    return AfterSave::Retry; // changed again, deleted or refused meanwhile: asked again
}

// Asks until the orphan has been added as a new row or dropped; there is no way to put it off. A
// failed insert leaves the orphan in place, and its reason is shown in the next round's question.
// Callers hold m_asking meanwhile, so followOthers cannot refresh the rows under the question.
void fDbEdit::settleOrphan()
{
    QString reason;
    while (m_model->hasOrphan()) {
        const QString what =
            m_model->orphanRenumbered()
                ? QCoreApplication::translate(
                      "fDbEdit", "Another program compacted the database or changed its design, "
                                 "which may give the rows other keys, so the row you were "
                                 "editing can no longer be told apart and your changes were not "
                                 "saved. The list was read again: the row is still there, as it "
                                 "was.")
                : QCoreApplication::translate("fDbEdit",
                                              "Another user deleted the row you were "
                                              "editing, so your changes were not saved.");
        const QString prompt =
            QCoreApplication::translate(
                "fDbEdit", "%1%2\n\nChoose Add as new row to add the row as it was shown, "
                           "with what you typed, as a new row, or Discard to drop it.")
                .arg(what, reason.isEmpty() ? QString() : QStringLiteral("\n\n") + reason);
        const int choice =
            Platform::services().choose(prompt,
                                        {QCoreApplication::translate("fDbEdit", "Add as new row"),
                                         QCoreApplication::translate("fDbEdit", "Discard")},
                                        Platform::Style::Exclamation, QString());
        // Any answer but the first drops the orphan and what was typed with it.
        if (choice != 0) {
            m_model->dropOrphan();
        } else if (const SaveResult added = m_model->insertOrphan(); !added.saved()) {
            reason = QCoreApplication::translate("fDbEdit", "The row could not be added: %1")
                         .arg(added.message);
        }
    }
}
