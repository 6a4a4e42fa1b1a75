// The list-search window following other users: what they commit to the table comes into the
// grid while the window is open, the current row and what was typed staying with their rows.
#include "listsearch/fDbEdit.h"

#include "core/ErrorTags.h"
#include "core/Title.h"
#include "core/VelError.h"
#include "listsearch/DBGrid.h"
#include "listsearch/DataSet.h"
#include "listsearch/GridModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QTimer>

using namespace ListSearch;

void fDbEdit::followOthers()
{
    // Nothing moves while the user answers a question about the rows, or while a message of
    // any kind is open over the window.
    if (m_asking || m_returning || !m_model || QApplication::activeModalWidget() != nullptr) {
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    int top = -1;
    bool changed = false;
    try {
        if (!m_data->othersCommitted()) {
            return;
        }
        // Typed text still in a cell editor stays with its row, wherever the row goes.
        m_grid->keepEditorText();
        top = m_grid->rowAt(0);
        changed = m_model->refresh();
        if (m_reconnecting) {
            m_reconnecting = false;
            Globals::SetStatus(QCoreApplication::translate("fDbEdit", "Connected to %1 again.")
                                   .arg(m_data->serverName()));
        }
        if (m_readOnly && m_data->updatable()) {
            showEditable();
        }
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const VelError::Error*>(&e);
        if (error != nullptr && error->number() == VelError::Number::ServerUnavailable) {
            // A server that went away is tried again, a few seconds apart, for as long as the
            // window is open; the rows stay as they were last read.
            if (!m_reconnecting) {
                m_reconnecting = true;
                Globals::SetStatus(QCoreApplication::translate(
                    "fDbEdit", "The connection to the server was lost; reconnecting..."));
            }
            return;
        }
        // Told once; the rows stay as they were last read, and can still be saved from.
        m_watch->stop();
        VelError::ReportError(
            QLatin1String(VelError::Tags::fDbEdit::dtaList_Refresh),
            error != nullptr ? error->number() : VelError::Number::Internal,
            QCoreApplication::translate(
                "fDbEdit", "What other users changed in the database can no longer be shown: %1 "
                           "The window keeps the rows as they were last read.")
                .arg(error != nullptr ? error->description() : QString::fromUtf8(e.what())));
        return;
    }
    if (!changed) {
        return;
    }
    if (top >= 0) {
        // The rows in view stay in view, those others added or deleted above them moved.
        m_grid->scrollTo(m_model->index(m_model->followed(top), std::max(current.column(), 0)),
                         QAbstractItemView::PositionAtTop);
    }
    if (m_model->currentGone()) {
        // The view put the row above current; the row that followed the deleted one is.
        const int row = std::min(m_model->followed(current.row()), m_model->rowCount() - 1);
        m_returning = true;
        m_grid->selectionModel()->setCurrentIndex(
            m_model->index(row, std::max(current.column(), 0)), QItemSelectionModel::NoUpdate);
        m_returning = false;
        m_model->setCurrentRow(row);
        Globals::SetStatus(QCoreApplication::translate(
            "fDbEdit",
            "The row you were on was deleted by another user; the next row is now current."));
    }
    if (m_model->hasOrphan()) {
        const QScopedValueRollback<bool> asking(m_asking, true);
        settleOrphan();
    }
}
