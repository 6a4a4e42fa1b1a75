// The list-search window on files of the older format: shown read-only, searched as on the
// program's own files. No such file with the nine fields exists, and none can be written, so a
// stand-in reader tool delivers the table: a real Jet file is opened through the whole engine
// (header check, reader process, read-only copy, result set), only the tool's output is made here.
#include "ListSearchSupport.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/jet/JetConvert.h"
#include "engine/jet/JetStream.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <stdexcept>

using namespace TestSupport;

namespace {

// Without the environment variable the path begins at /tests, no sample is found there, and
// initTestCase() skips the whole test.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("HALVOREN_SOURCE_DIR") + QStringLiteral("/tests/fixtures/jet/") +
           name;
}

// What the reader tool sends for one table: the records of JetStream, little-endian.
class ReaderOutput
{
public:
    // The magic bytes are part of the Header record's payload and do not stand in front of it. The
    // payload is 4 + 1 = 5 bytes long, and with tag and length the record takes 10.
    ReaderOutput()
    {
        m_payload.append(JetStream::kMagic, 4);
        put<quint8>(1); // Jet 4
        record(JetStream::Header);
    }
    void table(const QString& name, const QStringList& columns)
    {
        text(name);
        put<quint32>(static_cast<quint32>(columns.size()));
        // The first column is declared as an automatically numbered integer and all the others as
        // text, whatever the SQLite table says. This has to agree with row(), which sends an
        // integer first and then texts.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            text(columns.at(i));
            put<quint8>(i == 0 ? JetStream::LongInt : JetStream::TextType);
            put<qint32>(i == 0 ? 4 : 510);
            put<quint8>(0);
            put<quint8>(0);
            put<quint8>(i == 0 ? JetStream::AutoNumber : 0);
        }
        put<quint32>(1); // the primary key on the first column
        text(QStringLiteral("PrimaryKey"));
        put<quint8>(1);
        put<quint8>(1);
        put<quint32>(1);
        put<quint32>(0);
        put<quint8>(0);
        record(JetStream::Table);
    }
    // The first value is the id, the others text; a null QString is a null value.
    void row(qint64 id, const QStringList& values)
    {
        // The count includes the id, which is passed apart from the others: eight texts make nine
        // values.
        put<quint32>(static_cast<quint32>(values.size() + 1));
        put<quint8>(JetStream::Integer);
        put<qint64>(id);
        for (const QString& value : values) {
            // isNull() and not isEmpty(): an empty string goes out as a Text of length 0 and so
            // stays different from no value, which the search case with the empty text depends on.
            if (value.isNull()) {
                put<quint8>(JetStream::Null);
            } else {
                put<quint8>(JetStream::Text);
                text(value);
            }
        }
        record(JetStream::Row);
        ++m_rows;
    }
    // Ends the stream, so it is called once, after table() and the last row(). TableEnd carries
    // the number of rows sent. End has no payload and is 5 bytes long: its tag and a length of 0.
    QByteArray finish()
    {
        put<quint64>(m_rows);
        record(JetStream::TableEnd);
        record(JetStream::End);
        return m_out;
    }

private:
    // Copies the value's bytes as they lie in memory, so the stream is little-endian on a
    // little-endian machine. Callers name T because it fixes the width: put<quint8>(1) adds one
    // byte, while a bare 1 would add the four of an int.
    template <class T> void put(T value)
    {
        m_payload.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The length counts UTF-8 bytes and not characters: "é" is one character but is sent with
    // length 2.
    void text(const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        put<quint32>(static_cast<quint32>(utf8.size()));
        m_payload.append(utf8);
    }
    // Frames what has been collected as tag, 32-bit payload length and payload, then empties the
    // buffer. Whatever put() and text() add belongs to the next record() call, so fields have to
    // be written before their record.
    void record(char tag)
    {
        const auto size = static_cast<quint32>(m_payload.size());
        m_out.append(tag);
        m_out.append(reinterpret_cast<const char*>(&size), sizeof size);
        m_out.append(m_payload);
        m_payload.clear();
    }

    QByteArray m_payload;
    QByteArray m_out;
    quint64 m_rows = 0;
};

// The reader's output for the "Customers" table of an SQLite file, row for row; without
// the last column when asked.
QByteArray outputOf(const QString& sqlitePath, bool dropLast)
{
    int rc = SQLITE_OK;
    const Engine::Connection db =
        Engine::Connection::tryOpen(sqlitePath, SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open the fixture");
    }
    // The rows go out in id order, because the tests name them by their position in the grid.
    Engine::Statement rows(db.get(), QStringLiteral("SELECT * FROM Customers ORDER BY rowid"));
    // Leaving out the last of the nine columns gives a table without "Fax", which doesNotFit()
    // needs.
    const int width = rows.columnCount() - (dropLast ? 1 : 0);
    QStringList names;
    for (int i = 0; i < width; ++i) {
        names.append(rows.columnName(i));
    }
    ReaderOutput out;
    out.table(QStringLiteral("Customers"), names);
    while (rows.step() == SQLITE_ROW) {
        QStringList values;
        for (int i = 1; i < width; ++i) {
            values.append(rows.columnText(i));
        }
        // Column 0 is passed as an integer, which is why the loop above starts at 1.
        out.row(rows.columnInt64(0), values);
    }
    return out.finish();
}

} // namespace

class TestJetList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsReadOnly();
    void searchAsOnSqlite_data();
    void searchAsOnSqlite();
    void changesRefused_data();
    void changesRefused();
    void doesNotFit_data();
    void doesNotFit();
    void opensOnAJob_data();
    void opensOnAJob();

private:
    // A Jet file whose reader delivers the rows of the SQLite fixture.
    QString jetCustomers(bool dropLast = false);
    // Makes path the program's database, opens the window on it and returns once the search box
    // has the focus.
    void show(const QString& path);
    void close();
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    int currentRow() const { return form()->DBGList()->currentIndex().row(); }
    // The row a search for text in the search column item finds.
    int searchFor(int item, const QString& text);

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<TestFrame> m_frame;
    // A QPointer turns null when the window is destroyed. close() uses this both to see whether
    // there is anything to close and to prove that the window is gone.
    QPointer<fDbEdit> m_form;
    QString m_sqlite;
};

void TestJetList::initTestCase()
{
    // One sample stands for the whole folder. A QSKIP in initTestCase() skips every test of the
    // class.
    if (!QFile::exists(fixture(QStringLiteral("nwind.mdb")))) {
        QSKIP("the Jet sample files are not in the source tree");
    }
}

void TestJetList::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_frame = std::make_unique<TestFrame>();
    m_sqlite = m_sandbox->path(QStringLiteral("CUSTOMERS.MDB"));
    // These rows are the source of both files: jetCustomers() reads them back from here to make
    // the reader's output.
    makeCustomersDb(m_sqlite, awkwardCustomers());
    m_frame->window.show();
    // show() waits for the search box to get the focus, which a widget can only have in an active
    // window.
    QVERIFY(QTest::qWaitForWindowActive(&m_frame->window));
}

void TestJetList::cleanup()
{
    // The form goes first, while the frame it sits in and the services that would answer its
    // questions are still there.
    close();
    // The reader path is a setting of the engine and outlives a test. It must not go on pointing
    // at a script in the sandbox that is deleted below, and the samples in doesNotFit() need the
    // real reader.
    Engine::setJetReaderPath(binDir() + QStringLiteral("/halvoren-jetread"));
    m_frame.reset();
    m_services.reset();
    m_sandbox.reset();
}

QString TestJetList::jetCustomers(bool dropLast)
{
    const QString jet = m_sandbox->path(QStringLiteral("CUSTOMERS-JET.MDB"));
    // QFile::copy() does not overwrite, so a copy from an earlier call would make it fail.
    QFile::remove(jet);
    if (!QFile::copy(fixture(QStringLiteral("DateTestDatabase.mdb")), jet)) {
        throw std::runtime_error("cannot copy the Jet sample");
    }
    // QFile::copy() also copies the permissions, and a sample in a read-only source tree would
    // give a read-only copy.
    QFile::setPermissions(jet, QFile::ReadOwner | QFile::WriteOwner);
    const QString stream = m_sandbox->path(QStringLiteral("customers.stream"));
    writeFile(stream, outputOf(m_sqlite, dropLast));
    const QString tool = m_sandbox->path(QStringLiteral("reader"));
    // The script ignores its arguments and prints the prepared stream. With exec, cat takes the
    // place of the shell, so no second process is left behind it. The path is in single quotes and
    // must not contain one itself.
    writeFile(tool, "#!/bin/sh\nexec cat '" + QFile::encodeName(stream) + "'\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Engine::setJetReaderPath(tool);
    return jet;
}

void TestJetList::show(const QString& path)
{
    // The window takes no path of its own; the database is handed over in this global, so it has
    // to be set first.
    Globals::gsDbase = path;
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY(m_form);
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
}

void TestJetList::close()
{
    // Does nothing without a window, so a test may close early and cleanup() can still call this
    // again.
    if (m_form) {
        QVERIFY(Platform::Forms::unload(m_form));
        // A window given to deleteLater() stays alive until its DeferredDelete event is delivered.
        // Sending these events here lets the next line see the QPointer become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_form);
    }
}

int TestJetList::searchFor(int item, const QString& text)
{
    // Cleared before the search column is changed, so that the old text is not searched for in the
    // new column. With an empty text nothing is typed afterwards, and the result is what clearing
    // has left.
    form()->txtSearch()->clear();
    form()->cboSearch()->setCurrentIndex(item);
    typeInto(form()->txtSearch(), text);
    return currentRow();
}

void TestJetList::showsReadOnly()
{
    const QString jet = jetCustomers();
    const QByteArray original = readFile(jet);
    show(jet);
    QVERIFY(form()->readOnly());
    QCOMPARE(form()->windowTitle(), QStringLiteral("Example List-Search window (read-only)"));
    QVERIFY(form()->findChild<QLabel*>("lblInfo")->text().startsWith(
        "This window shows the rows of a read-only database in the grid; they cannot be changed, "
        "added or deleted here."));
    // The whole sequence is compared, so a status text that is missing, repeated or out of order
    // fails as well.
    QCOMPARE(m_frame->status, (QStringList{"Retrieving ...", "Ready", "Read-only"}));
    QCOMPARE(m_services->cursorDepth(), 0);

    QAbstractItemModel* model = form()->DBGList()->model();
    QCOMPARE(model->rowCount(), 16); // no row for new entries
    for (int row = 0; row < model->rowCount(); ++row) {
        QVERIFY(model->headerData(row, Qt::Vertical).toString() != QStringLiteral("*"));
    }
    QVERIFY(!(model->flags(model->index(2, 1)) & Qt::ItemIsEditable));
    QCOMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("Alpha"));
    // The first customer has no name. The null has to come through the stream as an invalid
    // QVariant, not as an empty string.
    QCOMPARE(model->data(model->index(0, 1)), QVariant());
    QCOMPARE(model->data(model->index(15, 0)).toLongLong(), 16);
    // One item for each of the nine fields except the id.
    QCOMPARE(form()->cboSearch()->count(), 8);
    QCOMPARE(currentRow(), 0);

    // The mark follows the window's activation; another activity's message is left alone.
    auto* other = new QMdiSubWindow;
    m_frame->area->addSubWindow(other);
    other->show();
    m_frame->area->setActiveSubWindow(other);
    QCOMPARE(m_frame->panels.value(2), QStringLiteral("Ready"));
    m_frame->area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form()->parentWidget()));
    QCOMPARE(m_frame->panels.value(2), QStringLiteral("Read-only"));
    // Stands for another activity that has written to the panel. When the window is deactivated it
    // may take back its own "Read-only" but must leave this text as it is.
    m_frame->setPanelText(2, QStringLiteral("Compacting ..."));
    m_frame->area->setActiveSubWindow(other);
    QCOMPARE(m_frame->panels.value(2), QStringLiteral("Compacting ..."));
    m_frame->setPanelText(2, QStringLiteral("Ready"));
    m_frame->area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form()->parentWidget()));
    QCOMPARE(m_frame->panels.value(2), QStringLiteral("Read-only"));
    delete other;

    // The mark goes with the window; the file was only read.
    close();
    QCOMPARE(m_frame->panels.value(2), QStringLiteral("Ready"));
    QCOMPARE(readFile(jet), original);
    QVERIFY(m_services->messages().isEmpty());

    // The program's own file is not marked.
    show(m_sqlite);
    QVERIFY(!form()->readOnly());
    QCOMPARE(form()->windowTitle(), QStringLiteral("Example List-Search window"));
    QCOMPARE(m_frame->status.last(), QStringLiteral("Ready"));
}

void TestJetList::searchAsOnSqlite_data()
{
    // Has to come first, since it also declares the columns item, text and expected that the row
    // below fills.
    addSearchCases();
    // Item 0 searches the names, and the name in row 0 is null. The first row that an empty text
    // can match is therefore row 1.
    QTest::newRow("empty text skips the null") << 0 << "" << 1;
}

void TestJetList::searchAsOnSqlite()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(int, expected);
    // The empty text is reached by clearing a search that found another row.
    const auto run = [&] {
        // Clearing a box that is already empty changes nothing and would start no search.
        // Searching for "z" first makes the clearing a real change.
        if (text.isEmpty()) {
            searchFor(item, QStringLiteral("z"));
        }
        return searchFor(item, text);
    };
    show(m_sqlite);
    const int onSqlite = run();
    // Closed before the second show(), because m_form can follow only one window.
    close();
    show(jetCustomers());
    QVERIFY(form()->readOnly());
    const int onJet = run();
    QCOMPARE(onJet, onSqlite);
    QCOMPARE(onJet, expected);
    QCOMPARE(m_services->cursorDepth(), 0);
    QVERIFY(m_services->messages().isEmpty());
}

void TestJetList::changesRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("typing into a cell") << "type";
    QTest::newRow("F2") << "f2";
    QTest::newRow("double-click") << "dclick";
    QTest::newRow("Delete on selected rows") << "delete rows";
    QTest::newRow("Delete on a cell") << "delete cell";
}

void TestJetList::changesRefused()
{
    QFETCH(QString, action);
    const QString jet = jetCustomers();
    const QByteArray original = readFile(jet);
    show(jet);
    ListSearch::DBGrid* grid = form()->DBGList();
    QAbstractItemModel* model = grid->model();
    grid->setFocus();
    grid->setCurrentIndex(model->index(3, 1));
    // Queued beforehand, because the message comes up while the key or mouse event is still being
    // handled.
    m_services->queueAnswer(Platform::Answer::Ok);
    if (action == "type") {
        typeInto(grid, QStringLiteral("x"));
    } else if (action == "f2") {
        QTest::keyClick(grid, Qt::Key_F2);
    } else if (action == "dclick") {
        const QRect cell = grid->visualRect(model->index(3, 1));
        // A click on the current cell, then the second press that makes it a double-click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    } else if (action == "delete rows") {
        grid->selectRow(2);
        // Adds rows 3 and 4 to row 2, which selectRow() has selected, so that Delete acts on three
        // rows and must still give a single message.
        grid->selectionModel()->select(QItemSelection(model->index(3, 0), model->index(4, 8)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(grid, Qt::Key_Delete);
    } else {
        QTest::keyClick(grid, Qt::Key_Delete);
    }
    QCOMPARE(m_services->messages(),
             QStringList{Engine::quotedPath(jet) +
                         " is a file of the older database format, which is opened read-only: its "
                         "rows can be searched, but not changed, added or deleted."});
    QCOMPARE(m_services->calls("msgBox").at(0).style, Platform::Style::Exclamation);
    QVERIFY(!grid->editing());
    QCOMPARE(model->rowCount(), 16);
    QCOMPARE(model->data(model->index(3, 1)).toString(), QStringLiteral("bakery"));
    // Goes past the grid: the model has to refuse a change by itself and not rely on the grid
    // opening no editor.
    QVERIFY(!grid->model()->setData(model->index(3, 1), "changed", Qt::EditRole));

    // Nothing is pending, so closing asks nothing; the file is as it was.
    close();
    // Still the one message from the refused action, so closing has added no question.
    QCOMPARE(m_services->messages().size(), 1);
    QCOMPARE(readFile(jet), original);
}

void TestJetList::doesNotFit_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("words");
    // The texts are filled in two steps. noField.arg("%1", "Fax") puts "%1" back in the first
    // place and the field in the second, which leaves one placeholder for the path that
    // doesNotFit() knows only when it runs.
    const QString noField =
        QStringLiteral("The table 'Customers' of the database %1 has no field '%2'.");
    const QString noTable = QStringLiteral("The database %1 has no table 'Customers'.");
    QTest::newRow("Customers with other fields, Jet 3")
        << "nwind.mdb" << noField.arg("%1", "Customer Id");
    QTest::newRow("Customers with other fields, Jet 4")
        << "Northwind_statdata.mdb" << noField.arg("%1", "Customer Id");
    QTest::newRow("no Customers table, Jet 4") << "DateTestDatabase.mdb" << noTable;
    QTest::newRow("no Customers table, ACE") << "ASampleDatabase.accdb" << noTable;
    // The empty sample name selects the file from jetCustomers() without its last column. The
    // other rows open real samples with the real reader.
    QTest::newRow("one of the nine missing") << QString() << noField.arg("%1", "Fax");
}

void TestJetList::doesNotFit()
{
    QFETCH(QString, sample);
    QFETCH(QString, words);
    QString path;
    if (sample.isEmpty()) {
        path = jetCustomers(true);
    } else {
        path = m_sandbox->path(sample);
        QVERIFY(QFile::copy(fixture(sample), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QByteArray original = readFile(path);
    Globals::gsDbase = path;
    // The result is not kept, since no window is expected; the checks below look for one left in
    // the area.
    TestSupport::showListSearch(*m_frame->area);
    QCOMPARE(m_services->messages().size(), 1);
    const QString message = m_services->messages().at(0);
    // Both parts must be in the same message: the procedure that reports the failure, and the
    // reason with the quoted path.
    QVERIFY2(message.contains("fDbEdit - Form_Load()") &&
                 message.contains(words.arg(Engine::quotedPath(path))),
             qPrintable(message));
    QVERIFY(!m_frame->area->findChild<fDbEdit*>());
    QCOMPARE(m_frame->status.last(), QStringLiteral("Ready"));
    QCOMPARE(m_services->cursorDepth(), 0);
    QCOMPARE(readFile(path), original);
}

void TestJetList::opensOnAJob_data()
{
    QTest::addColumn<bool>("openTable");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("window, waited for") << false << false;
    QTest::newRow("window, cancelled") << false << true;
    QTest::newRow("Open Table, waited for") << true << false;
    QTest::newRow("Open Table, cancelled") << true << true;
}

void TestJetList::opensOnAJob()
{
    QFETCH(bool, openTable);
    QFETCH(bool, cancel);
    const QString jet = jetCustomers();
    const QByteArray original = readFile(jet);
    // A reader that takes its time, as it does on a large file.
    const QString tool = m_sandbox->path(QStringLiteral("reader"));
    // The text replaced has to match the script from jetCustomers(). Otherwise nothing is
    // replaced, the reader answers at once, and the checks made after 500 ms would find the
    // opening already finished.
    writeFile(tool, readFile(tool).replace("exec cat", "sleep 1; exec cat"));
    // The read-only copy is made in the temporary folder: it must be gone after a cancel.
    const QString temp = m_sandbox->path(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    // A failing check returns from the function at once, and the guard puts the variable back on
    // that way out too. A variable that was empty is removed, the same as one that was not set.
    const auto restoreTemp = qScopeGuard([&oldTemp] {
        if (oldTemp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", oldTemp);
        }
    });
    // Shows whether the event loop keeps running: at 20 ms a tick, the wait of 500 ms allows about
    // 25. The check asks for 10, which leaves room for a slow machine but fails if the opening
    // blocks the loop.
    int ticks = 0;
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
    ticking.start(20);
    // Open Table's choice, once offered, is looked at and closed.
    QStringList offered;
    // A modal dialog runs an event loop of its own, in which this timer goes on firing. It notes
    // the tables offered and rejects the dialog, which would otherwise wait for a user.
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&offered] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            const QTreeWidget* list = dialog->findChild<QTreeWidget*>();
            for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i) {
                offered << list->topLevelItem(i)->text(0);
            }
            dialog->reject();
        }
    });
    answering.start(20);

    Globals::gsDbase = jet;
    if (openTable) {
        ListSearch::chooseTable(*m_frame->area);
    } else {
        ListSearch::showListSearchWindow(*m_frame->area);
    }
    // The program runs on meanwhile; the file commands wait, and Cancel is offered.
    QTest::qWait(500);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(m_frame->status.last(), QStringLiteral("Retrieving ..."));
    QCOMPARE(m_frame->busy.value("mnuFileOpen"), 1);
    QVERIFY(m_frame->cancel);
    if (cancel) {
        m_frame->cancel();
    }
    // Waits for the job to end, whether finished or cancelled, so the checks on results and
    // leftovers come after it.
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->busy.value("mnuFileOpen"), 0, 20000);
    QTRY_VERIFY(!ListSearch::listSearchWindowOpening());
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('\n')));
    QCOMPARE(readFile(jet), original);
    if (cancel) {
        // Gives a table choice or window that comes up late, in spite of the cancel, time to
        // appear; the answering timer fires several times in these 100 ms.
        QTest::qWait(100);
        QVERIFY(offered.isEmpty());
        QVERIFY(!m_frame->area->findChild<fDbEdit*>());
        QCOMPARE(
            m_frame->status.last(),
            QStringLiteral("Opening was cancelled; nothing of the file's conversion was kept."));
        // Hidden files are listed too, so that a temporary file with a leading dot would not go
        // unnoticed.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        return;
    }
    if (openTable) {
        QTRY_VERIFY(!offered.isEmpty());
        QVERIFY2(offered.contains(QStringLiteral("Customers")), qPrintable(offered.join('|')));
        return;
    }
    // Stored in m_form although show() was not used, so that form() works below and cleanup()
    // closes the window.
    m_form = m_frame->area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(m_form);
    // The two numbers can be equal only because a read-only grid has no row for new entries.
    QCOMPARE(form()->DBGList()->model()->rowCount(),
             querySql(m_sqlite, QStringLiteral("SELECT count(*) FROM Customers")).value(0).toInt());
}

// Supplies the main() with a QApplication; the moc output is included after it because the test
// class is declared in this source file.
QTEST_MAIN(TestJetList)
#include "tst_jetlist.moc"
