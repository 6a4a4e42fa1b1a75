#include "listsearch/RecordSelectors.h"

#include <algorithm>

namespace ListSearch {

RecordSelectors::RecordSelectors(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    // As the table view's own row header: a click picks the row, picked rows show as such.
    setSectionsClickable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (newSize > 0 && newSize != defaultSectionSize()) {
            setDefaultSectionSize(newSize);
        }
    });
}

void RecordSelectors::setModel(QAbstractItemModel* model)
{
    if (model == this->model()) {
        return;
    }
    if (QAbstractItemModel* before = this->model()) {
        disconnect(before, nullptr, this, nullptr);
    }
    QHeaderView::setModel(model);
    if (model == nullptr) {
        return;
    }
    // In place of the header's own following of rows inserted, removed and moved. Where one of
    // these is not found, both follow, and the header's own comes first: still the same rows.
    disconnect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
               SLOT(sectionsInserted(QModelIndex, int, int)));
    disconnect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
               SLOT(_q_sectionsRemoved(QModelIndex, int, int)));
    disconnect(model,
               SIGNAL(layoutAboutToBeChanged(QList<QPersistentModelIndex>,
                                             QAbstractItemModel::LayoutChangeHint)),
               this,
               SLOT(_q_sectionsAboutToBeChanged(QList<QPersistentModelIndex>,
                                                QAbstractItemModel::LayoutChangeHint)));
    disconnect(
        model,
        SIGNAL(layoutChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)),
        this,
        SLOT(_q_sectionsChanged(QList<QPersistentModelIndex>,
                                QAbstractItemModel::LayoutChangeHint)));
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model, signal, this, &RecordSelectors::followRowCount);
    }
    connect(model, &QAbstractItemModel::layoutChanged, this, &RecordSelectors::followRowCount);
}

void RecordSelectors::followRowCount()
{
    const int rows = model()->rowCount(rootIndex());
    if (rows == count()) {
        return;
    }
    if (rows <= 0) {
        initializeSections();
        return;
    }
    // Sections appended or dropped at the end only, never a pass over the others.
    initializeSections(std::clamp(count(), 0, rows - 1), rows - 1);
}

} // namespace ListSearch
