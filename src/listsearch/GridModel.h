#pragma once

#include "listsearch/DataSet.h"
#include "listsearch/EditHistory.h"
#include "listsearch/SaveResult.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ListSearch {

// The grid's view of the data control: the result set's rows, then the empty row for new
// entries. Typed values wait in the row being edited until the row is saved (leaving it,
// closing the window) or undone; the record selectors mark the current row, the row being
// edited and the row for new entries. Rows others change, add or delete follow as the data
// set reports them, each as the view expects it, so the current row, the selection and an open
// cell editor stay on their rows.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString caption;
        QString field;
        bool visible = true;
        double width = 0; // twips
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    GridModel(DataSet& data, QList<Column> columns, QObject* parent = nullptr);

    const QList<Column>& columns() const { return m_columns; }
    int fieldOf(int column) const { return m_fieldOf.at(column); }
    int columnOfField(const QString& field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    bool isNewRow(int row) const { return m_data.updatable() && row == m_count; }
    void setCurrentRow(int row);

    // The row with typed values not yet saved, if any.
    std::optional<int> pendingRow() const;
    // Saves the pending row on a job and waits for it; what was typed stays when it was not
    // saved, except for a row deleted elsewhere, whose values wait as the orphan.
    SaveResult saveRow();
    // The same without waiting: done hears the outcome on this thread, before startSave returns
    // when the save ends within a few milliseconds. Meanwhile the row shows as being saved with
    // what was typed, and the cells of one other row can be typed into: what is typed there
    // waits, shown in its row, and that row becomes the row being edited once no row being
    // edited is left (saved, dropped or settled).
    using SaveDone = std::function<void(const SaveResult& result)>;
    void startSave(const SaveDone& done);
    bool saving() const { return m_saving; }
    // Waits for a save begun by startSave (its done runs).
    void finishSave();
    // Stops a save on its way where it still may: the row stays as typed.
    void cancelSave();
    // Undoes what was typed in the pending row; while it is being saved, stops the save.
    void revertRow();
    // The row being edited as read, others' changes the source told of taken in: what its save
    // checks the file against.
    Engine::RowSource::Changes readValues() const;
    // Takes the file's values of the fields in conflict as what was read: the next save writes
    // the typed values over them, unless they change again.
    void overwriteTheirs(const Engine::RowSource::Saved& conflict);

    // Whether a row being edited was deleted by another connection: its values wait, as it
    // was shown with what was typed, without its key, to be added as a new row or dropped.
    bool hasOrphan() const { return !m_orphanTyped.empty(); }
    // Whether the orphan's row is not known to be deleted: another program gave the rows other
    // keys, so it could no longer be told apart.
    bool orphanRenumbered() const { return m_orphanRenumbered; }
    // Adds the orphan as a new row (Failed, with its message, when that fails) or drops it.
    SaveResult insertOrphan();
    void dropOrphan()
    {
        m_orphan.clear();
        m_orphanTyped.clear();
        m_orphanRenumbered = false;
    }

    // Deletes the rows at the given positions as one unit of work; Changed, with the grid row,
    // when a row held as read is no longer that in the file: nothing is deleted then.
    SaveResult removePositions(std::vector<qsizetype> positions);

    // Pastes a block of texts with its top left cell at (row, column): its columns go to the
    // visible columns from column on, its rows to the rows from row on, and rows past the last
    // are added. One unit of work: a text of the wrong kind (named with its field and row), a
    // block wider than the columns or a failure of the engine raises and writes nothing; a row
    // another connection changed or deleted since it was read gives Changed or Deleted, with
    // the grid row concerned, and writes nothing either. A row being edited must have been
    // saved first.
    SaveResult paste(int row, int column, const QList<QStringList>& block);
    // Takes back the newest change saved through this window (a row saved, a paste, rows
    // deleted), or makes the change last taken back again. Checked as a save: Changed or
    // Deleted when a row it concerns was changed or deleted elsewhere since, and nothing is
    // written. Raises what the engine raises.
    SaveResult undo();
    SaveResult redo();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }

    // Brings the rows up to date with what other connections committed; false when nothing
    // changed. Throws what the engine throws.
    bool refresh();
    // True while rows move under the view (the view then moves its current index by itself).
    bool following() const { return m_following; }
    // Where a row before the last rows that moved is now; a row gone gives the row that
    // followed it.
    int followed(int row) const;
    // Whether the current row was among the rows the last steps removed.
    bool currentGone() const { return m_currentGone; }
    // Rows [first, first + n) join the end of the data set's rows when add() runs.
    void rowsArriving(qsizetype first, qsizetype n, const std::function<void()>& add);

signals:
    // The engine failed to deliver rows for showing; sent once, after the paint that met it and
    // once no message box is up.
    void fetchFailed(qint32 number, const QString& description);

private:
    QString accessibleHeader(int section, Qt::Orientation orientation) const;
    QVariant value(int row, int column) const;
    // The typed texts as their fields store them; raises for a text of the wrong kind.
    Engine::RowSource::Changes stored(const Engine::RowSource::Changes& typed) const;
    void markRow(int row);
    // Tells of the failure to read rows once no message box is up.
    void reportFetchFailure(qint32 number, const QString& description);
    // Shows the steps the data set went through; saved is the position of a new row just
    // saved from the row for new entries, which stays where it was typed.
    bool follow(qsizetype saved = -1);
    void followStep(const Engine::RowSource::Delta& step, qsizetype saved);
    // Rows removed and inserted in many places, told to the view as one new layout.
    void moveAtOnce(const Engine::RowSource::Delta& step);
    // Applies edits as one unit of work and shows the rows they changed; Changed or Deleted
    // when one was refused.
    SaveResult applyEdits(const EditHistory::Edits& edits, Engine::RowSource::Applied& applied);
    // The single-row change just saved, for the history.
    void recordSaved(Engine::RowSource::Edit edit, int row);
    // The outcome of a save that ended, and what it leaves in the model.
    SaveResult newRowSaved(const std::optional<VelError::Error>& failure,
                           Engine::RowSource::Edit edit, qsizetype position);
    SaveResult changedRowSaved(const std::optional<VelError::Error>& failure, int row,
                               Engine::RowSource::Edit edit, const Engine::RowSource::Saved& saved);
    SaveResult refused(const VelError::Error& error);
    // Others' change of row as the source told it, taken into readRow for the fields not
    // typed over (those named in read).
    static void takeInOthersChange(const Engine::RowSource::Delta& step, int row,
                                   const Engine::RowSource::Changes& read,
                                   Engine::RowSource::Row& readRow);
    // Keeps a value typed while a row is being saved, in the row waiting for that save.
    bool typeWhileSaving(int row, int field, const QVariant& value);
    void clearPending();
    void orphanPending();
    // Typed values of a row gone elsewhere wait as the orphan, with what was shown of the row.
    void orphanValues(const Engine::RowSource::Changes& typed, const Engine::RowSource::Row& read);

    DataSet& m_data;
    QList<Column> m_columns;
    QList<int> m_fieldOf;
    int m_count = 0;            // data rows as the view knows them
    bool m_newRowShown = false; // the line for a new row, as the view knows it
    int m_currentRow = -1;
    int m_pendingRow = -1;
    Engine::RowSource::Changes m_pending; // field -> typed text
    Engine::RowSource::Changes m_read;    // field -> value read before it was typed over
    Engine::RowSource::Row m_readRow;     // the pending row as read, others' told changes taken in
    Engine::RowSource::Changes m_orphan;  // the orphan's fields not typed over, as read
    Engine::RowSource::Changes m_orphanTyped; // the orphan's typed texts
    bool m_orphanRenumbered = false;
    bool m_saving = false; // the pending row is being saved on a job
    // The row typed into while the pending row was being saved, which it follows.
    struct Waiting
    {
        int row = -1;
        Engine::RowSource::Changes typed;
        Engine::RowSource::Changes read;
        Engine::RowSource::Row readRow;
    };
    Waiting m_next;
    bool m_orphaned = false; // the row being edited went to the orphan
    EditHistory m_history;
    // The edits just made here while their change is followed; null otherwise.
    const EditHistory::Edits* m_made = nullptr;
    // Rows that could not be read: shown as unavailable, not read again until a reset.
    mutable QSet<int> m_unavailable;
    bool m_following = false;
    bool m_currentGone = false;
    std::vector<Engine::RowSource::Delta> m_followed; // the steps last shown
    mutable bool m_fetchFailed = false;
};

} // namespace ListSearch
