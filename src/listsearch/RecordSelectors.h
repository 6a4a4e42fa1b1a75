#pragma once

#include <QHeaderView>

namespace ListSearch {

// The grid's record selector column: one section per row, every row as high as every other.
// The user changes the height of every row at once, by dragging any row's edge, and no row is
// ever hidden, so rows added or removed anywhere come to the same as sections added or dropped
// at the end. The column follows a change in the row count that way, at the cost of the rows
// that came or went: the header's own following moves and checks every section on each
// change, which a delete in a table of millions would pay in full.
class RecordSelectors : public QHeaderView
{
    Q_OBJECT

public:
    explicit RecordSelectors(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

private:
    void followRowCount();
};

} // namespace ListSearch
