#pragma once

#include "listsearch/DataSet.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>

// The grid's view of the data control: the result set's rows, then the empty row for new
// entries. Typed values wait in the row being edited until the row is saved (leaving it,
// closing the window) or undone; the record selectors mark the current row, the row being
// edited and the row for new entries.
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

    bool isNewRow(int row) const { return m_data.updatable() && row == m_data.count(); }
    void setCurrentRow(int row);

    // The row with typed values not yet saved, if any.
    std::optional<int> pendingRow() const;
    // Saves the pending row; false (with the reason in lastError()) when the engine refused,
    // and what was typed stays.
    bool saveRow();
    // Undoes what was typed in the pending row.
    void revertRow();
    QString lastError() const { return m_lastError; }

    // Deletes the rows at the given positions as one unit of work.
    void removePositions(std::vector<qsizetype> positions);

    // Called when rows moved under the model (a reload).
    void reset();
    // Rows [first, first + n) join the end of the data set's rows when add() runs.
    void rowsArriving(qsizetype first, qsizetype n, const std::function<void()>& add);

signals:
    // The engine failed to deliver rows for showing; sent once, after the paint that met it.
    void fetchFailed(qint32 number, const QString& description);

private:
    QVariant value(int row, int column) const;
    // The typed texts as their fields store them; raises for a text of the wrong kind.
    RowSource::Changes stored(const RowSource::Changes& typed) const;
    void markRow(int row);

    DataSet& m_data;
    QList<Column> m_columns;
    QList<int> m_fieldOf;
    int m_currentRow = -1;
    int m_pendingRow = -1;
    RowSource::Changes m_pending; // field -> typed text
    QString m_lastError;
    mutable bool m_fetchFailed = false;
};
