/*
 * Builds the dialog from an import request and shows how the file reads under the chosen
 * delimiter. The constructor makes the widgets, with either a table name field or the two column
 * options, and ends with the first preview. A change of delimiter runs showPreview again, which
 * refills the grid and goes on to updateImport; typing a table name goes to updateImport alone.
 * Once the dialog is accepted, choice() reads the answer back from the same widgets.
 */
#include "platform/ImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace Platform {

namespace {

// In the order of the combo box's entries, whose index picks the character: index 1 is ';'. A
// change here needs the same change in addItems.
constexpr std::array<char, 3> delimiters{',', ';', '\t'};

} // namespace

ImportDialog::ImportDialog(ImportRequest request, QWidget* parent)
    : QDialog(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("fImport"));
    setWindowTitle(m_request.title);
    auto* prompt = new QLabel(m_request.prompt, this);
    prompt->setObjectName(QStringLiteral("lblPrompt"));
    prompt->setWordWrap(true);

    m_delimiter = new QComboBox(this);
    m_delimiter->setObjectName(QStringLiteral("cboDelimiter"));
    m_delimiter->addItems({tr("Comma"), tr("Semicolon"), tr("Tab")});
    // A requested delimiter that is not in the array leaves the first entry, the comma, selected.
    for (std::size_t i = 0; i < delimiters.size(); ++i) {
        if (delimiters.at(i) == m_request.delimiter) {
            m_delimiter->setCurrentIndex(static_cast<int>(i));
        }
    }
    auto* form = new QFormLayout;
    form->addRow(tr("&Fields separated by:"), m_delimiter);
    // Just one of the two sets of widgets is made. The pointers of the other stay null, which
    // updateImport and choice() test for.
    if (m_request.newTable) {
        m_tableName = new QLineEdit(m_request.tableName, this);
        m_tableName->setObjectName(QStringLiteral("txtTableName"));
        form->addRow(tr("New table &name:"), m_tableName);
        connect(m_tableName, &QLineEdit::textChanged, this, &ImportDialog::updateImport);
    } else {
        m_byName = new QRadioButton(tr("By &name: the first line names the table's fields"), this);
        m_byName->setObjectName(QStringLiteral("optByName"));
        m_byPosition =
            new QRadioButton(tr("By &position: the table's fields in their order"), this);
        m_byPosition->setObjectName(QStringLiteral("optByPosition"));
        m_byName->setChecked(true);
        auto* columns = new QVBoxLayout;
        columns->addWidget(m_byName);
        columns->addWidget(m_byPosition);
        form->addRow(tr("Columns:"), columns);
    }

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("grdPreview"));
    m_grid->setAccessibleName(tr("First rows of the file"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lblProblem"));
    m_problem->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_import = buttons->button(QDialogButtonBox::Ok);
    m_import->setObjectName(QStringLiteral("cmdImport"));
    m_import->setText(tr("&Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the preselection above: showPreview needs the grid, the problem label
    // and the Import button, which did not exist then.
    connect(m_delimiter, &QComboBox::currentIndexChanged, this, &ImportDialog::showPreview);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(form);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(640, 420);
    showPreview();
}

void ImportDialog::showPreview()
{
    const ImportPreview preview =
        m_request.preview(delimiters.at(static_cast<std::size_t>(m_delimiter->currentIndex())));
    // clear() drops the old cells and headings but keeps the grid's size, so both counts are set
    // anew from this preview.
    m_grid->clear();
    const auto columns = static_cast<int>(preview.header.size());
    m_grid->setColumnCount(columns);
    m_grid->setRowCount(static_cast<int>(preview.rows.size()));
    QStringList labels;
    for (int column = 0; column < columns; ++column) {
        // The name, and below it what its values look like.
        labels.append(preview.header.at(column) + QLatin1Char('\n') + preview.kinds.value(column));
    }
    m_grid->setHorizontalHeaderLabels(labels);
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QStringList& fields = preview.rows.at(static_cast<std::size_t>(row));
        // A row may be shorter or longer than the header: with three columns, a row of two fields
        // leaves its last cell empty and a row of five shows its first three.
        for (int column = 0; column < columns && column < fields.size(); ++column) {
            m_grid->setItem(row, column, new QTableWidgetItem(fields.at(column))); // grid owns it
        }
    }
    m_grid->resizeColumnsToContents();
    // Kept for updateImport, which also runs when only the table name changes and has no preview
    // at hand.
    m_readable = preview.problem.isEmpty();
    m_problem->setText(preview.problem);
    m_problem->setVisible(!m_readable);
    updateImport();
}

void ImportDialog::updateImport()
{
    // Without a name field only the file's readability counts; with one, a name of nothing but
    // blanks keeps Import disabled.
    m_import->setEnabled(m_readable &&
                         (m_tableName == nullptr || !m_tableName->text().trimmed().isEmpty()));
}

ImportChoice ImportDialog::choice() const
{
    ImportChoice choice;
    choice.delimiter = delimiters.at(static_cast<std::size_t>(m_delimiter->currentIndex()));
    // False for a new table, where the option was not made.
    choice.byPosition = m_byPosition != nullptr && m_byPosition->isChecked();
    choice.tableName = m_tableName != nullptr ? m_tableName->text().trimmed() : QString();
    return choice;
}

} // namespace Platform
