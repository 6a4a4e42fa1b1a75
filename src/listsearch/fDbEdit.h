#pragma once

#include "core/Committable.h"
#include "core/ShownJob.h"
#include "listsearch/Layout.h"
#include "listsearch/RecordSource.h"
#include "listsearch/SaveResult.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPersistentModelIndex;
class QTimer;
namespace Engine {
class RowSource;
}
namespace Platform {
class Job;
class JobControl;
} // namespace Platform
namespace Globals {
class ShownJob;
}
namespace ListSearch {
class DataSet;
class DBGrid;
class GridModel;
} // namespace ListSearch

// The list-search window: a table of the current database ("Customers" in the example) in an
// editable grid, and a search box that moves the grid to the first row whose chosen column
// starts with the typed text. A table the engine cannot change (a read-only file, a file of the
// older format) is shown read-only: marked so, and every change refused with a message.
class fDbEdit : public QWidget, public Globals::Committable
{
    Q_OBJECT

public:
    // The example window over "Customers".
    explicit fDbEdit(QWidget* parent = nullptr);
    // The same window over another record source.
    explicit fDbEdit(ListSearch::RecordSource source, QWidget* parent = nullptr);
    ~fDbEdit() override;

    // Opens the table and sets the window up; false when it cannot be shown (the failure has
    // been reported). The file's own tables open at once. A server table opens on a job, the
    // program live meanwhile and Cancel in the status bar: Form_Load answers true with loading()
    // true, and loaded follows once the window is set up, or false when the open failed
    // (reported) or was cancelled.
    bool Form_Load();
    bool loading() const { return m_openJob != nullptr; }

    // Saves a row the user edited; asks what to do when that fails. False: the user went back.
    bool commitPendingWork() override;
    void commitApart(const std::function<void(bool committed)>& done) override;

    // The design size of the inner area.
    QSize sizeHint() const override;

    QLineEdit* txtSearch() const { return m_txtSearch; }
    QComboBox* cboSearch() const { return m_cboSearch; }
    ListSearch::DBGrid* DBGList() const { return m_grid; }
    const QStringList& sSearchFields() const { return m_sSearchFields; }
    bool readOnly() const { return m_readOnly; }
    const ListSearch::RecordSource& recordSource() const { return m_source; }
    // A search typed before what it needs was read; it is answered when that is in.
    bool searchPending() const { return m_search.has_value(); }
    // Every key of the table is held: the row count and the scroll bar are final.
    bool rowsComplete() const;
    // Long work for the window is still running apart (keys, search copies).
    bool busy() const;
    // The row being edited is being saved apart, or is about to be saved again, or work typed
    // meanwhile waits for the save.
    bool saving() const;

signals:
    void loaded(bool ok);

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rest of Form_Load, once the rows are open.
    void takeRows(std::unique_ptr<Engine::RowSource> rows);
    void setUpData();
    void openOnJob(const QStringList& fields);
    void openedOnJob(std::unique_ptr<Engine::RowSource> source, const QStringList& fields);
    void buildControls();
    void buildGrid();
    void Form_Resize();
    void placeControls();
    void txtSearch_Change();
    // Answers the latest search when what it needs is there.
    void answerSearch();
    void listenToData();
    void txtSearch_GotFocus();
    void DBGList_RowChange(int row);
    void DBGList_Delete();
    // Copy, paste, undo and redo of the grid (fDbEditEdits.cpp).
    void DBGList_Copy();
    void DBGList_Paste();
    void DBGList_Undo();
    void DBGList_Redo();
    // Undo (back) or redo, checked against others' changes.
    void stepHistory(bool back);
    void takeStep(bool back);
    void DBGList_ContextMenu(const QPoint& at);
    // CSV files (fDbEditCsv.cpp): the rows, or those the search text finds, written to one, and
    // one read into the table, each as long work shown in the status bar.
    void DBGList_Export();
    void DBGList_Import(const QString& file);
    // Runs the work on a job of its own; done hears how it ended.
    void runCsvJob(std::function<qint64(Platform::JobControl&)> work,
                   std::function<void(const Platform::Job&, qint64)> done);
    // Runs work once the row being edited is saved, behind a save running apart (the window
    // live meanwhile); when the user goes back to the row instead, brings it up and drops it.
    void whenSaved(const std::function<void()>& work);
    void pasteAt(const QString& text, const QPersistentModelIndex& at);
    // Tells why a paste, undo or redo wrote nothing: a row changed or deleted elsewhere.
    void reportRefusedBatch(const ListSearch::SaveResult& refused, const QString& what);
    void DBGList_DownFromNewRow();
    void showReadOnly();
    void showEditable();
    void refuseChange();
    // Shows or takes back the read-only mark in the status bar as the window gains or loses
    // the frame's activation.
    void markReadOnly(bool active);
    void frameActivated(QMdiSubWindow* window);
    // Saves of the row being edited (fDbEditSave.cpp). saveApart saves it on a job, the window
    // live meanwhile (Cancel in the status bar stops it), and settles a failure as the user
    // chooses; then hears whether the user went back to the row. saveNow does the same and
    // waits for it; true: the user went back.
    void saveApart(const std::function<void(bool wentBack)>& then);
    bool saveNow();
    // The same as saveApart behind a save running apart: the row as it is once that one is
    // through is saved, unless the user went back to it.
    void saveBehind(const std::function<void(bool wentBack)>& then);
    // Runs next once no save runs apart, in the order asked.
    void afterSaves(std::function<void()> next);
    void runAfterSaves();
    // A save runs apart, or is about to be made again.
    bool saveRunning() const;
    // New work waits: a save runs apart, or other work waits for one.
    bool mustWait() const;
    // Saves a row typed into during a save and left since.
    void saveRowLeft();
    // The window brought up with the user back on the row being edited.
    void showRowBack();
    // What the window does after a save, as the user chose where it did not go through.
    enum class AfterSave
    {
        Done,   // saved, or what was typed dropped or settled otherwise
        GoBack, // back to the row, with what was typed
        Retry   // saved again
    };
    AfterSave askAfterSave(const ListSearch::SaveResult& result);
    // Another user changed fields being saved: save over theirs, take theirs or go back.
    AfterSave askAfterConflict(const ListSearch::SaveResult& result);
    // The user's choice after a row could not be saved: true = go back to the row.
    bool goBackAfterFailedSave(const QString& reason);
    // Another user deleted the row being edited: add what was shown as a new row, or drop it.
    void settleOrphan();
    // Brings the rows up to date when another connection committed to the file
    // (fDbEditFollow.cpp).
    void followOthers();
    void returnToRow(int row);
    bool isMinimised() const;

    ListSearch::RecordSource m_source;
    QLabel* m_lblInfo = nullptr;
    QLabel* m_lblSearch = nullptr;
    QLineEdit* m_txtSearch = nullptr;
    QLabel* m_lblSortBy = nullptr;
    QComboBox* m_cboSearch = nullptr;
    ListSearch::DBGrid* m_grid = nullptr;
    QObject* m_dtaList = nullptr;
    std::unique_ptr<ListSearch::DataSet> m_data;
    std::unique_ptr<Platform::Job> m_openJob;
    std::optional<Globals::ShownJob> m_openShown;
    // A save held up, in the status bar with Cancel.
    std::optional<Globals::ShownJob> m_saveShown;
    bool m_wentBack = false; // the last save ended with the user back on its row
    bool m_retrying = false; // a save is to be made again
    std::deque<std::function<void()>> m_afterSaves;
    bool m_runningQueued = false; // work from m_afterSaves is running
    bool m_closing = false;       // the window closes once the row is saved
    bool m_searchQueued = false;  // a search waits for the save
    ListSearch::GridModel* m_model = nullptr;
    QStringList m_sSearchFields;
    ListSearch::Layout::Placement m_placement;
    // The desktop's text size against the one the window was made for
    // (ListSearch::Layout::scaleFor).
    double m_scale = 1;
    QTimer* m_watch = nullptr;
    bool m_asking = false; // a question about a save is open: the rows wait
    bool bInResize = false;
    bool m_returning = false;
    bool m_reconnecting = false; // the server went away: others' changes wait for it
    bool m_readOnly = false;
    QString m_readOnlyReason;
    struct Search
    {
        int field;
        int column;
        QString text;
    };
    std::optional<Search> m_search;
    // The hourglass of a search still waiting for its answer.
    std::optional<Platform::WaitCursor> m_searchWait;
    // A CSV export or import running, and its place in the status bar.
    std::unique_ptr<Platform::Job> m_csvJob;
    std::unique_ptr<Globals::ShownJob> m_csvShown;
};
