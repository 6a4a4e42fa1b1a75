#pragma once

#include "listsearch/DataSet.h"
#include "listsearch/EditHistory.h"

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

    // Why the last save did not save: the engine refused (lastError()), the database file is
    // gone, another connection changed a field being saved (conflict()), or the row is gone from
    // the table (hasOrphan()).
    enum class Refusal
    {
        None,
        Failed,
        FileGone,
        Busy,
        Changed,
        Deleted
    };

    // The row with typed values not yet saved, if any.
    std::optional<int> pendingRow() const;
    // The typed values, by field.
    const Engine::RowSource::Changes& pendingValues() const { return m_pending; }
    // The row being edited as read, others' changes the source told of taken in: what its save
    // checks the file against.
    Engine::RowSource::Changes readValues() const;
    // Saves the pending row; false when it was not saved (refusal() says why), and what was
    // typed stays, except for a row deleted elsewhere, whose values wait as the orphan.
    bool saveRow();
    // Undoes what was typed in the pending row.
    void revertRow();
    Refusal refusal() const { return m_refusal; }
    QString lastError() const { return m_lastError; }
    // The row as the file holds it when a save met another connection's change.
    const Engine::RowSource::Saved& conflict() const { return m_conflict; }
    // Takes the file's values of the fields in conflict as what was read: the next save writes
    // the typed values over them, unless they change again.
    void overwriteTheirs();

    // Whether a row being edited was deleted by another connection: its values wait, as it
    // was shown with what was typed, without its key, to be added as a new row or dropped.
    bool hasOrphan() const { return !m_orphanTyped.empty(); }
    // Whether the orphan's row is not known to be deleted: another program gave the rows other
    // keys, so it could no longer be told apart.
    bool orphanRenumbered() const { return m_orphanRenumbered; }
    // Adds the orphan as a new row (false, with lastError(), when that fails) or drops it.
    bool insertOrphan();
    void dropOrphan()
    {
        m_orphan.clear();
        m_orphanTyped.clear();
        m_orphanRenumbered = false;
    }

    // Deletes the rows at the given positions as one unit of work.
    void removePositions(std::vector<qsizetype> positions);

    // Pastes a block of texts with its top left cell at (row, column): its columns go to the
    // visible columns from column on, its rows to the rows from row on, and rows past the last
    // are added. One unit of work: a text of the wrong kind (named with its field and row), a
    // block wider than the columns or a failure of the engine raises and writes nothing; a row
    // another connection changed or deleted since it was read gives false, with refusal(),
    // conflict() and refusedRow(), and writes nothing either. A row being edited must have been
    // saved first.
    bool paste(int row, int column, const QList<QStringList>& block);
    // Takes back the newest change saved through this window (a row saved, a paste, rows
    // deleted), or makes the change last taken back again. Checked as a save: false when a row
    // it concerns was changed or deleted elsewhere since (refusal(), conflict(), refusedRow()),
    // and nothing is written. Raises what the engine raises.
    bool undo();
    bool redo();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // The grid row of the change that a paste, undo or redo found changed elsewhere; -1: gone.
    int refusedRow() const { return m_refusedRow; }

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
    // Applies edits as one unit of work and shows the rows they changed; false when one was
    // refused (refusal(), conflict(), refusedRow()).
    bool applyEdits(const EditHistory::Edits& edits, Engine::RowSource::Applied& applied);
    // The single-row change just saved, for the history.
    void recordSaved(Engine::RowSource::Edit edit, int row);
    bool saveNewRow();
    bool saveChangedRow();
    void takeInOthersChange(const Engine::RowSource::Delta& step);
    void clearPending();
    void orphanPending();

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
    Engine::RowSource::Saved m_conflict;
    Refusal m_refusal = Refusal::None;
    QString m_lastError;
    int m_refusedRow = -1;
    EditHistory m_history;
    // Rows that could not be read: shown as unavailable, not read again until a reset.
    mutable QSet<int> m_unavailable;
    bool m_following = false;
    bool m_currentGone = false;
    std::vector<Engine::RowSource::Delta> m_followed; // the steps last shown
    mutable bool m_fetchFailed = false;
};

} // namespace ListSearch
