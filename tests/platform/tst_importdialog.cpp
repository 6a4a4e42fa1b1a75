// The import dialog as the user sees it: the file's first rows as a grid with each column's kind
// under its name, read again when another delimiter is picked, Import unavailable while the file
// does not read that way or a new table has no name, and the choice it gives back.
#include "platform/ImportDialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

// A file that reads in columns with commas only.
Platform::ImportRequest request(bool newTable, QList<char>& asked)
{
    Platform::ImportRequest request;
    request.title = QStringLiteral("Import Rows");
    request.prompt = QStringLiteral("Add the rows?");
    request.delimiter = ',';
    request.newTable = newTable;
    request.preview = [&asked](char delimiter) {
        asked.append(delimiter);
        Platform::ImportPreview preview;
        if (delimiter == ',') {
            preview.header = QStringList{"Name", "Fax"};
            preview.kinds = QStringList{"text", "whole numbers"};
            preview.rows = {{"Ann", "1"}, {"Bob", "2"}};
        } else {
            preview.problem = QStringLiteral("Line 2, field 1: a quoted field is not closed.");
        }
        return preview;
    };
    return request;
}

} // namespace

class TestImportDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRowsAndKinds();
    void newTableNeedsAName();
};

void TestImportDialog::showsTheRowsAndKinds()
{
    QList<char> asked;
    Platform::ImportDialog dialog(request(false, asked));
    dialog.show();
    QTableWidget* grid = dialog.grdPreview();
    QCOMPARE(asked, QList<char>{','});
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Fax\nwhole numbers"));
    QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("Bob"));
    QVERIFY(dialog.cmdImport()->isEnabled());
    QVERIFY(dialog.txtTableName() == nullptr);

    // Semicolons: read again, and the file does not read that way.
    dialog.cboDelimiter()->setCurrentIndex(1);
    QCOMPARE(asked, (QList<char>{',', ';'}));
    QCOMPARE(grid->columnCount(), 0);
    QVERIFY(!dialog.cmdImport()->isEnabled());
    auto* problem = dialog.findChild<QWidget*>(QStringLiteral("lblProblem"));
    QVERIFY(problem != nullptr && problem->isVisible());

    dialog.cboDelimiter()->setCurrentIndex(0);
    QVERIFY(dialog.cmdImport()->isEnabled());
    dialog.optByPosition()->setChecked(true);
    const Platform::ImportChoice choice = dialog.choice();
    QCOMPARE(choice.delimiter, ',');
    QVERIFY(choice.byPosition);
}

void TestImportDialog::newTableNeedsAName()
{
    QList<char> asked;
    Platform::ImportRequest ask = request(true, asked);
    ask.tableName = QStringLiteral("People");
    Platform::ImportDialog dialog(ask);
    dialog.show();
    QVERIFY(dialog.optByPosition() == nullptr);
    QCOMPARE(dialog.txtTableName()->text(), QStringLiteral("People"));
    dialog.txtTableName()->clear();
    QTest::keyClicks(dialog.txtTableName(), QStringLiteral("   "));
    QVERIFY(!dialog.cmdImport()->isEnabled());
    QTest::keyClicks(dialog.txtTableName(), QStringLiteral("Staff list "));
    QVERIFY(dialog.cmdImport()->isEnabled());
    QCOMPARE(dialog.choice().tableName, QStringLiteral("Staff list"));
    QVERIFY(!dialog.choice().byPosition);
}

QTEST_MAIN(TestImportDialog)
#include "tst_importdialog.moc"
