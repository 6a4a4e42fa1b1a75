#include "listsearch/fDbEdit.h"

#include "base/Twips.h"
#include "core/ErrorTags.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "core/ShownJob.h"
#include "core/Title.h"
#include "core/VelError.h"
#include "engine/OpenTable.h"
#include "engine/files/Engine.h"
#include "engine/rows/RowSource.h"
#include "engine/sqlite/FileFormat.h"
#include "listsearch/DBGrid.h"
#include "listsearch/DataSet.h"
#include "listsearch/FieldValue.h"
#include "listsearch/GridModel.h"
#include "listsearch/ListSearch.h"
#include "platform/Colours.h"
#include "platform/FitText.h"
#include "platform/Forms.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTimer>

using namespace ListSearch;
using Engine::RowSource;

namespace {

// The search copies together may hold this share of the database file's size in memory (the
// rest answer from files), and never need to give up a copy below the floor.
constexpr double searchShare = 0.20;
constexpr qint64 searchFloor = 16 * 1024 * 1024;
// The rows of the window's table: the fields given, or every field when none are.
std::unique_ptr<RowSource> openRows(const QString& path, const QString& table,
                                    const QStringList& fields,
                                    const Engine::Progress& progress = {})
{
    return fields.isEmpty() ? Engine::openAnyTable(path, table, progress)
                            : Engine::openTable(path, table, fields, progress);
}

QString editableInfo()
{
    return QCoreApplication::translate(
        "fDbEdit", "This window uses the grid control to edit and find data rows.  Users can "
                   "scroll directly to a row by typing a partial string into the 'Search for' "
                   "box.  Users can select which column they search on from a drop-down list.  "
                   "Change the recordsource of dtaList to display edit data from your own "
                   "tables.");
}

QString readOnlyStatus()
{
    return QCoreApplication::translate("fDbEdit", "Read-only");
}
// How often the window looks whether another connection committed to the file: a single cheap
// question to the engine, so that others' changes show within a second.
constexpr int watchMs = 400;

// Why the rows of the database at path cannot be changed, in the words the user is shown.
QString readOnlyReason(const QString& path)
{
    const QString what =
        Engine::detectFormat(path) == Engine::FileFormat::Jet
            ? QCoreApplication::translate(
                  "fDbEdit", "%1 is a file of the older database format, which is opened "
                             "read-only: its rows can be searched, but not changed, added or "
                             "deleted.")
            : QCoreApplication::translate(
                  "fDbEdit", "%1 is read-only: its rows can be searched, but not changed, added "
                             "or deleted.");
    return what.arg(Engine::quotedPath(path));
}

// The lowest byte is red and the third is blue, the reverse of the usual RGB notation: 0x800000
// gives red 0, green 0, blue 128, a dark blue.
QColor colour(unsigned bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QFont sansSerif(bool bold, double scale)
{
    QFont font = QApplication::font();
    font.setPointSizeF(Layout::designPoints * scale);
    font.setBold(bold);
    return font;
}

void place(QWidget& control, const Layout::Rect& rect, double scale)
{
    QRect pixels = Layout::toPixels(rect, Twips::perPixelX() / scale, Twips::perPixelY() / scale);
    auto* label = qobject_cast<QLabel*>(&control);
    if (label != nullptr && !label->wordWrap()) {
        // A one-line caption is never lower than its line: a grown font's line rounds up.
        pixels.setHeight(std::max(pixels.height(), label->fontMetrics().height() + 1));
    }
    control.setGeometry(pixels);
    if (label == nullptr) {
        return;
    }
    Platform::FitText::fitLabel(*label);
    if (!label->wordWrap()) {
        // Where even the narrowed font is too wide, the caption takes the few pixels it lacks
        // from the room on its right.
        const QRect room = label->contentsRect();
        const int needed =
            QFontMetrics(label->font())
                .boundingRect(room, static_cast<int>(label->alignment()), label->text())
                .width();
        if (needed > room.width()) {
            label->resize(label->width() + needed - room.width(), label->height());
        }
    }
}

} // namespace

fDbEdit::fDbEdit(QWidget* parent) : fDbEdit(RecordSource::example(), parent) {}

fDbEdit::fDbEdit(RecordSource source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_placement(Layout::design()),
      m_scale(Layout::scaleFor(QApplication::font().pointSizeF()))
{
    setObjectName(QStringLiteral("fDbEdit"));
    setWindowTitle(m_source.caption);
    setWindowIcon(QApplication::windowIcon());
    setProperty("helpContext", 33);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour(0xC0C0C0));
    // The grey stays, so the labels on it keep the palette's text colour only where it reads.
    palette.setColor(
        QPalette::WindowText,
        Platform::readableOn(palette.color(QPalette::Window), palette.color(QPalette::WindowText)));
    setPalette(palette);
    setFont(sansSerif(true, m_scale));
    resize(sizeHint());
    setAcceptDrops(true); // a CSV file dropped here is offered for import
    buildControls();
}

fDbEdit::~fDbEdit() = default;

QSize fDbEdit::sizeHint() const
{
    return {Twips::toPixelsX(8550 * m_scale), Twips::toPixelsY(4935 * m_scale)};
}

void fDbEdit::buildControls()
{
    m_lblInfo = new QLabel(editableInfo(), this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette info = m_lblInfo->palette();
    info.setColor(QPalette::WindowText, colour(0x800000));
    m_lblInfo->setPalette(info);

    m_lblSearch = new QLabel(QCoreApplication::translate("fDbEdit", "Search for:"), this);
    m_lblSearch->setObjectName(QStringLiteral("lblSearch"));
    m_txtSearch = new QLineEdit(this);
    m_txtSearch->setObjectName(QStringLiteral("txtSearch"));
    QPalette white = m_txtSearch->palette();
    white.setColor(QPalette::Base, colour(0xFFFFFF));
    white.setColor(QPalette::Text,
                   Platform::readableOn(white.color(QPalette::Base), white.color(QPalette::Text)));
    m_txtSearch->setPalette(white);
    m_lblSortBy = new QLabel(QCoreApplication::translate("fDbEdit", "Search column:"), this);
    m_lblSortBy->setObjectName(QStringLiteral("lblSortBy"));
    m_cboSearch = new QComboBox(this);
    m_cboSearch->setObjectName(QStringLiteral("cboSearch"));
    m_cboSearch->setEditable(false);

    m_grid = new DBGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGList"));
    m_grid->setAccessibleName(shownTableName(m_source.table));
    // The labels name the controls beside them, for a screen reader as for the eye.
    m_lblSearch->setBuddy(m_txtSearch);
    m_lblSortBy->setBuddy(m_cboSearch);

    m_dtaList = new QObject(this);
    m_dtaList->setObjectName(QStringLiteral("dtaList"));
    m_dtaList->setProperty("Caption", QStringLiteral("dtaList"));
    m_dtaList->setProperty("RecordSource", m_source.table);

    for (QLabel* label : {m_lblInfo, m_lblSearch, m_lblSortBy}) {
        label->setFocusPolicy(Qt::NoFocus);
    }
    setTabOrder(m_txtSearch, m_grid);
    setTabOrder(m_grid, m_cboSearch);

    placeControls();

    m_txtSearch->installEventFilter(this);
    connect(m_txtSearch, &QLineEdit::textChanged, this, &fDbEdit::txtSearch_Change);
}

void fDbEdit::buildGrid()
{
    m_model = new GridModel(*m_data, m_source.columns, this);
    m_grid->setModel(m_model);
    m_grid->setFont(sansSerif(false, m_scale));
    m_grid->horizontalHeader()->setFont(sansSerif(false, m_scale));
    m_grid->verticalHeader()->setFont(sansSerif(false, m_scale));
    m_grid->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_grid->setLineWidth(1);
    m_grid->setShowGrid(true);
    m_grid->setGridStyle(Qt::SolidLine);
    QPalette palette = m_grid->palette();
    palette.setColor(QPalette::Base, colour(0xFFFFFF));
    palette.setColor(QPalette::Text, colour(0x000000));
    palette.setColor(QPalette::Mid, colour(0x808080)); // the grid lines' dark grey
    m_grid->setPalette(palette);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->verticalHeader()->setVisible(true);
    // One line of text per row, as a data grid shows it; long values are cut, not wrapped.
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->fitRowsToFont();
    m_grid->horizontalHeader()->setHighlightSections(false);
    const QList<GridModel::Column>& columns = m_model->columns();
    for (int i = 0; i < columns.size(); ++i) {
        m_grid->setColumnWidth(i, Twips::toPixelsX(columns.at(i).width * m_scale));
        m_grid->setColumnHidden(i, !columns.at(i).visible);
    }
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                Q_UNUSED(previous);
                DBGList_RowChange(current.row());
            });
    connect(m_model, &GridModel::fetchFailed, this, [](qint32 number, const QString& description) {
        VelError::ReportError(QLatin1String(VelError::Tags::fDbEdit::DBGList_Fetch), number,
                              description);
    });
    connect(m_grid, &DBGrid::escapePressed, m_model, &GridModel::revertRow);
    connect(m_grid, &DBGrid::deletePressed, this, &fDbEdit::DBGList_Delete);
    connect(m_grid, &DBGrid::downFromLastRow, this, &fDbEdit::DBGList_DownFromNewRow);
    connect(m_grid, &DBGrid::copyPressed, this, &fDbEdit::DBGList_Copy);
    connect(m_grid, &DBGrid::pastePressed, this, &fDbEdit::DBGList_Paste);
    connect(m_grid, &DBGrid::undoPressed, this, &fDbEdit::DBGList_Undo);
    connect(m_grid, &DBGrid::redoPressed, this, &fDbEdit::DBGList_Redo);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &fDbEdit::DBGList_ContextMenu);
}

bool fDbEdit::Form_Load()
{
    Globals::SetStatus(QCoreApplication::translate("fDbEdit", "Retrieving ..."));
    m_dtaList->setProperty("DatabaseName", Globals::gsDbase);
    QStringList fields;
    for (const GridModel::Column& column : m_source.columns) {
        fields.append(column.field);
    }
    const bool opened = VelError::trap(QLatin1String(VelError::Tags::fDbEdit::Form_Load), [&] {
        // A server table waits on the network; a file of the older format is read in full.
        if (Engine::detectFormat(Globals::gsDbase) == Engine::FileFormat::Jet ||
            Engine::linkedToServer(Globals::gsDbase, m_source.table)) {
            openOnJob(fields);
            return;
        }
        takeRows(openRows(Globals::gsDbase, m_source.table, fields));
    });
    if (opened && loading()) {
        return true; // "Retrieving ..." until the server has answered
    }
    Globals::SetStatus(QCoreApplication::translate("mdiMain", "Ready"));
    if (!opened) {
        return false;
    }
    setUpData();
    return true;
}

void fDbEdit::openOnJob(const QStringList& fields)
{
    // The connection is made and the table read on the job; the window takes the rows over
    // once it has ended. The file commands wait, so the database stays the one opened.
    auto source = std::make_shared<std::unique_ptr<Engine::RowSource>>();
    m_openJob =
        std::make_unique<Platform::Job>([source, path = Globals::gsDbase, table = m_source.table,
                                         fields](Platform::JobControl& control) {
            try {
                *source = openRows(path, table, fields, control.phase(0, 1));
            } catch (...) {
                control.checkCancelled(); // a user who went back hears of no failure
                throw;
            }
            control.checkCancelled();
        });
    m_openShown.emplace(*m_openJob, Globals::fileCommands(), true);
    connect(m_openJob.get(), &Platform::Job::finished, this,
            [this, source, fields] { openedOnJob(std::move(*source), fields); });
    m_openJob->start();
}

void fDbEdit::openedOnJob(std::unique_ptr<Engine::RowSource> source, const QStringList& fields)
{
    m_openShown.reset();
    // The job goes once its signal has returned.
    Platform::Job* job = m_openJob.release();
    job->deleteLater();
    bool opened = !job->failure().has_value();
    if (job->failure() && job->failure()->number() == VelError::Number::ServerPasswordNeeded) {
        // Only this thread asks for a password: the table is opened again here, and the
        // password then known serves every later connection of the run.
        opened = VelError::trap(QLatin1String(VelError::Tags::fDbEdit::Form_Load), [&] {
            takeRows(openRows(Globals::gsDbase, m_source.table, fields));
        });
    } else if (job->failure() && !job->wasCancelled()) {
        VelError::ReportError(QLatin1String(VelError::Tags::fDbEdit::Form_Load),
                              job->failure()->number(), job->failure()->description());
    } else if (opened) {
        takeRows(std::move(source));
    }
    if (job->wasCancelled() && Engine::detectFormat(Globals::gsDbase) == Engine::FileFormat::Jet) {
        // The copy being written went with the job.
        Globals::SetStatus(ListSearch::conversionCancelledText());
    } else {
        Globals::SetStatus(QCoreApplication::translate("mdiMain", "Ready"));
    }
    if (opened) {
        setUpData();
    }
    emit loaded(opened);
}

void fDbEdit::takeRows(std::unique_ptr<Engine::RowSource> rows)
{
    m_data = std::make_unique<DataSet>(std::move(rows));
    if (m_source.columns.isEmpty()) {
        m_source.columns = RecordSource::columnsFor(*m_data);
    }
}

void fDbEdit::setUpData()
{
    const qint64 stored = m_data->storedBytes();
    const auto fileSize =
        static_cast<double>(stored >= 0 ? stored : QFileInfo(Globals::gsDbase).size());
    // Copies past the budget answer from files of the program's cache folder.
    m_data->setSearchBudget(static_cast<std::size_t>(
                                std::max(static_cast<double>(searchFloor), fileSize * searchShare)),
                            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                .filePath(QStringLiteral("search")));
    buildGrid();
    listenToData();
    if (!m_data->updatable()) {
        showReadOnly();
    }
    m_watch = new QTimer(this);
    m_watch->setInterval(watchMs);
    connect(m_watch, &QTimer::timeout, this, &fDbEdit::followOthers);
    m_watch->start();
    // A slower way of following others is said where the user looks for news, and so is a
    // table on a server, while this window is the active one.
    // A server table read-only by the server's state says why in the same place.
    QString note = m_readOnly ? (m_data->serverName().isEmpty() ? QString() : m_readOnlyReason)
                              : m_data->followNote();
    if (const QString server = m_data->serverName(); !server.isEmpty()) {
        const QString where = QCoreApplication::translate("fDbEdit", "%1 on server %2")
                                  .arg(shownTableName(m_source.table), server);
        note = note.isEmpty() ? where : QStringLiteral("%1. %2").arg(where, note);
        setProperty("activityNote", note);
    }
    if (!note.isEmpty()) {
        Globals::SetStatus(note);
    }
    if (m_data->count() > 0) {
        m_grid->setCurrentIndex(m_model->index(0, 1)); // the first row current
    }

    const QList<GridModel::Column>& columns = m_model->columns();
    m_cboSearch->clear();
    m_sSearchFields.clear();
    m_sSearchFields.reserve(columns.size() + 1);
    for (const GridModel::Column& column : columns) {
        if (column.visible) {
            m_cboSearch->addItem(column.caption);
            m_sSearchFields.append(column.field);
        }
    }
    m_cboSearch->setCurrentIndex(0);
    m_data->loadKeys(); // the rest of a large table's rows, while the first are shown
}

// False before a successful load as well as while keys are still being read.
bool fDbEdit::rowsComplete() const
{
    return m_data && m_data->keysComplete();
}

bool fDbEdit::busy() const
{
    return m_data && m_data->busy();
}

bool fDbEdit::saving() const
{
    return saveRunning() || !m_afterSaves.empty();
}

bool fDbEdit::saveRunning() const
{
    return m_retrying || (m_model != nullptr && m_model->saving());
}

bool fDbEdit::mustWait() const
{
    // Work taken from the queue is the next in line: what queued after it waits for it.
    return saveRunning() || (!m_afterSaves.empty() && !m_runningQueued);
}

void fDbEdit::listenToData()
{
    DataSet::Listener listener;
    listener.rowsArriving = [this](qsizetype first, qsizetype n, const std::function<void()>& add) {
        m_model->rowsArriving(first, n, add);
    };
    listener.searchReady = [this] {
        if (m_search) {
            VelError::trap(QLatin1String(VelError::Tags::fDbEdit::txtSearch_Change),
                           [&] { answerSearch(); });
        }
    };
    listener.othersRead = [this] { followOthers(); };
    listener.failed = [this](const VelError::Error& error) {
        m_search.reset();
        m_searchWait.reset();
        VelError::ReportError(QLatin1String(VelError::Tags::fDbEdit::Form_Load), error.number(),
                              error.description());
    };
    m_data->setListener(std::move(listener));
}

bool fDbEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtSearch && event->type() == QEvent::FocusIn) {
        txtSearch_GotFocus();
    }
    // The event is passed on and not swallowed, so the search box still gets its focus event.
    return QWidget::eventFilter(watched, event);
}

void fDbEdit::txtSearch_GotFocus()
{
    // Qt cuts the length to the text that is there, so the large number selects everything. The
    // delayed call below is tied to the edit box and is dropped if the box is destroyed first.
    m_txtSearch->setSelection(0, 65535);
    // A click would put the cursor where it lands after this; select again once it has.
    QTimer::singleShot(0, m_txtSearch, [edit = m_txtSearch] { edit->setSelection(0, 65535); });
}

void fDbEdit::txtSearch_Change()
{
    if (!m_model) {
        return;
    }
    m_grid->flushEditor();
    if (m_model->pendingRow() || mustWait()) {
        // Answered once the row is saved, with the text typed by then.
        if (!m_searchQueued) {
            m_searchQueued = true;
            whenSaved([this] {
                m_searchQueued = false;
                txtSearch_Change();
            });
        }
        return;
    }
    Platform::WaitCursor wait;
    VelError::trap(QLatin1String(VelError::Tags::fDbEdit::txtSearch_Change), [&] {
        const int item = m_cboSearch->currentIndex();
        if (item < 0 || item >= m_sSearchFields.size()) {
            return;
        }
        const int column = m_model->columnOfField(m_sSearchFields.at(item));
        // Only the latest text is answered: it takes the place of one still waiting.
        m_search = Search{m_model->fieldOf(column), column, m_txtSearch->text()};
        answerSearch();
    });
}

// Tries to answer the search in m_search, which must be set. The result has three cases: no value
// means the data is not ready and the search goes on waiting, a negative number means no row
// matches, and any other number is the position of the row to show.
void fDbEdit::answerSearch()
{
    // A copy, because m_search is cleared below while the column is still needed.
    const Search search = *m_search;
    std::optional<qsizetype> found;
    try {
        found = m_data->tryFindFirst(search.field, search.text);
    } catch (...) {
        // The search is given up before the error goes on to the caller's Trap, so a later
        // searchReady does not try it again.
        m_search.reset();
        m_searchWait.reset();
        throw;
    }
    if (!found) {
        // This wait cursor outlives the call, unlike the one in txtSearch_Change, which ends with
        // its function. It is made once, however often the answer is still not ready.
        if (!m_searchWait) {
            m_searchWait.emplace();
        }
        return;
    }
    m_search.reset();
    m_searchWait.reset();
    // Without a match the current row stays where it is.
    if (*found < 0) {
        return;
    }
    // The user's current column is kept if it is visible; otherwise the searched column becomes
    // current.
    const QModelIndex current = m_grid->currentIndex();
    const QModelIndex target = m_model->index(
        static_cast<int>(*found), current.isValid() && !m_grid->isColumnHidden(current.column())
                                      ? current.column()
                                      : search.column);
    m_grid->setCurrentIndex(target);
    // Needed even when the target is already current: the selection then does not change, but the
    // row may have been scrolled out of view.
    m_grid->scrollTo(target);
}

void fDbEdit::DBGList_RowChange(int row)
{
    if (m_returning || m_model->following()) {
        return; // rows moving under the view carry the current row along
    }
    const std::optional<int> pending = m_model->pendingRow();
    if (pending && *pending != row && !m_model->saving()) {
        // The row left is saved apart; a failure brings the user back to it, if so chosen.
        saveApart([this](bool wentBack) {
            if (const std::optional<int> back = m_model->pendingRow(); wentBack && back) {
                returnToRow(*back);
                return;
            }
            m_model->setCurrentRow(m_grid->currentIndex().row());
        });
    }
    // Rows others changed may have moved the current index since it was chosen.
    m_model->setCurrentRow(m_grid->currentIndex().row());
}

void fDbEdit::DBGList_DownFromNewRow()
{
    // What was typed into the row for new entries becomes a row, and the next empty row current.
    const QModelIndex current = m_grid->currentIndex();
    const std::optional<int> pending = m_model->pendingRow();
    if (!current.isValid() || !m_model->isNewRow(current.row()) || pending != current.row() ||
        m_model->saving()) {
        return;
    }
    const int column = current.column();
    m_model->startSave([this, column](const SaveResult& result) {
        const auto queued = qScopeGuard([this] {
            saveRowLeft();
            runAfterSaves();
        });
        m_wentBack = false;
        if (result.kind == SaveResult::Kind::Cancelled) {
            m_wentBack = true; // the user stopped it: the row stays as typed
            return;
        }
        if (!result.saved()) {
            const QScopedValueRollback<bool> asking(m_asking, true);
            if (goBackAfterFailedSave(result.message)) {
                m_wentBack = true;
            } else {
                m_model->revertRow();
            }
            return;
        }
        const QModelIndex next = m_model->index(m_model->rowCount() - 1, column);
        m_grid->setCurrentIndex(next);
        m_grid->scrollTo(next);
    });
}

void fDbEdit::returnToRow(int row)
{
    m_returning = true;
    const QModelIndex current = m_grid->currentIndex();
    const int column =
        current.isValid() && !m_grid->isColumnHidden(current.column()) ? current.column() : 1;
    const QModelIndex back = m_model->index(row, column);
    m_grid->returnTo(back);
    m_grid->scrollTo(back);
    m_model->setCurrentRow(row);
    m_returning = false;
}

bool fDbEdit::commitPendingWork()
{
    if (!m_model) {
        return true;
    }
    m_grid->flushEditor();
    // The row being edited, then a row typed into while it was being saved.
    for (int round = 0; round < 3 && (m_model->pendingRow() || m_model->saving()); ++round) {
        if (saveNow() && m_model->pendingRow()) {
            showRowBack();
            return false;
        }
    }
    return true;
}

void fDbEdit::commitApart(const std::function<void(bool committed)>& done)
{
    if (!m_model) {
        done(true);
        return;
    }
    m_grid->flushEditor();
    if (!m_model->pendingRow() && !mustWait()) {
        done(true);
        return;
    }
    saveBehind([this, done](bool wentBack) {
        if (wentBack && m_model->pendingRow()) {
            showRowBack();
            done(false);
            return;
        }
        commitApart(done); // a row typed into meanwhile is saved too
    });
}

void fDbEdit::showReadOnly()
{
    m_readOnly = true;
    m_readOnlyReason = m_data->readOnlyReason();
    if (m_readOnlyReason.isEmpty()) {
        m_readOnlyReason = readOnlyReason(Globals::gsDbase);
    }
    setWindowTitle(QCoreApplication::translate("fDbEdit", "%1 (read-only)").arg(windowTitle()));
    m_lblInfo->setText(QCoreApplication::translate(
        "fDbEdit", "This window shows the rows of a read-only database in the grid; they cannot "
                   "be changed, added or deleted here.  Users can scroll directly to a row by "
                   "typing a partial string into the 'Search for' box.  Users can select which "
                   "column they search on from a drop-down list."));
    connect(m_grid, &DBGrid::editRefused, this, &fDbEdit::refuseChange);
    Globals::SetStatus(readOnlyStatus());
}

void fDbEdit::showEditable()
{
    // The server lets the session write now (a standby was promoted).
    markReadOnly(false);
    m_readOnly = false;
    m_readOnlyReason.clear();
    setWindowTitle(m_source.caption);
    m_lblInfo->setText(editableInfo());
    disconnect(m_grid, &DBGrid::editRefused, this, &fDbEdit::refuseChange);
    Globals::SetStatus(
        QCoreApplication::translate("fDbEdit", "The server %1 now lets the rows be changed.")
            .arg(m_data->serverName()));
}

void fDbEdit::markReadOnly(bool active)
{
    // Another activity's message stays; only the window's own mark comes and goes.
    Globals::Frame* frame = Globals::frame();
    if (!m_readOnly || frame == nullptr) {
        return;
    }
    // The frame's own "Ready", in the user's language.
    const QString ready = QCoreApplication::translate("mdiMain", "Ready");
    const QString shown = frame->panelText(2);
    if (active && shown == ready) {
        frame->setPanelText(2, readOnlyStatus());
    } else if (!active && shown == readOnlyStatus()) {
        frame->setPanelText(2, ready);
    }
}

void fDbEdit::refuseChange()
{
    Platform::services().msgBox(m_readOnlyReason, Platform::Style::Exclamation, QString());
}

void fDbEdit::DBGList_Delete()
{
    if (!m_model) {
        return;
    }
    if (m_readOnly) {
        refuseChange();
        return;
    }
    const int lastColumn = m_model->columnCount() - 1;
    const qsizetype count = m_data->count();
    std::vector<qsizetype> positions;
    for (const QItemSelectionRange& range : m_grid->selectionModel()->selection()) {
        if (range.left() != 0 || range.right() != lastColumn) {
            continue; // only rows picked by their selectors are deleted
        }
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (row < count) {
                positions.push_back(row);
            }
        }
    }
    if (positions.empty()) {
        return;
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const QString prompt =
        positions.size() == 1
            ? QCoreApplication::translate("fDbEdit", "Delete the selected row?")
            : QCoreApplication::translate("fDbEdit", "Delete the %1 selected rows?")
                  .arg(positions.size());
    if (Platform::services().msgBox(prompt,
                                    Platform::Style::OkCancel + Platform::Style::Exclamation,
                                    QString()) != Platform::Answer::Ok) {
        return;
    }
    const auto first = static_cast<int>(positions.front());
    Platform::WaitCursor wait;
    SaveResult removed;
    const bool ran = VelError::trap(QLatin1String(VelError::Tags::fDbEdit::DBGList_Delete),
                                    [&] { removed = m_model->removePositions(positions); });
    if (ran && !removed.saved()) {
        reportRefusedBatch(removed,
                           QCoreApplication::translate("fDbEdit", "the rows were not deleted"));
        return;
    }
    if (ran) {
        const int row = std::min(first, m_model->rowCount() - 1);
        m_returning = true; // the rows around are already saved
        m_grid->setCurrentIndex(m_model->index(row, 1));
        m_returning = false;
        m_model->setCurrentRow(row);
    }
}

void fDbEdit::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->ignore(); // it closes once the save it waits for is through
        return;
    }
    // The row is saved on its job first, behind a save running: a quick save closes the window
    // in this event; a longer one leaves it live, with Cancel in the status bar, and closes it
    // once saved, or leaves the user on the row after going back to it.
    auto handling = std::make_shared<bool>(true);
    auto closes = std::make_shared<std::optional<bool>>();
    m_closing = true;
    commitApart([this, handling, closes](bool committed) {
        m_closing = false;
        if (*handling) {
            *closes = committed;
        } else if (committed) {
            QTimer::singleShot(0, this, [this] { Platform::Forms::unload(this); });
        }
    });
    *handling = false;
    if (!closes->value_or(false)) {
        event->ignore();
        return;
    }
    event->accept();
    markReadOnly(false);
}

bool fDbEdit::event(QEvent* event)
{
    // The connection waits for the show event because the window is placed in its frame after
    // construction. The event can come more than once; the unique connection, which Qt supports
    // for member functions but not for lambdas, keeps frameActivated from running twice.
    if (event->type() == QEvent::Show && m_readOnly) {
        // The read-only mark in the status bar follows the window's activation in the frame.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->mdiArea()) {
            connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, &fDbEdit::frameActivated,
                    Qt::UniqueConnection);
        }
    }
    return QWidget::event(event);
}

void fDbEdit::frameActivated(QMdiSubWindow* window)
{
    // None active: the whole program lost the focus, and the frame keeps its current window.
    if (window != nullptr) {
        markReadOnly(window == parentWidget());
    }
}

bool fDbEdit::isMinimised() const
{
    // Inside the frame it is the surrounding sub-window that is minimised and not this widget, so
    // both are asked.
    const auto* sub = qobject_cast<const QMdiSubWindow*>(parentWidget());
    return isMinimized() || (sub != nullptr && sub->isMinimized());
}

void fDbEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void fDbEdit::placeControls()
{
    place(*m_lblInfo, m_placement.lblInfo, m_scale);
    place(*m_lblSearch, m_placement.lblSearch, m_scale);
    place(*m_txtSearch, m_placement.txtSearch, m_scale);
    place(*m_lblSortBy, m_placement.lblSortBy, m_scale);
    place(*m_cboSearch, m_placement.cboSearch, m_scale);
    place(*m_grid, m_placement.DBGList, m_scale);
}

void fDbEdit::Form_Resize()
{
    if (bInResize) {
        return;
    }
    bInResize = true;
    const std::optional<Layout::Placement> placement =
        Layout::arrange(m_placement, Twips::fromPixelsX(width()) / m_scale,
                        Twips::fromPixelsY(height()) / m_scale, isMinimised());
    if (placement) {
        m_placement = *placement;
        placeControls();
    }
    bInResize = false;
}
