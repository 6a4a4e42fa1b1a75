#pragma once

#include "platform/Services.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace Platform {

// The import dialog: a file's first rows under its header, each column's kind of values below
// its name, read again whenever the user picks another delimiter; how the columns go (by name
// or position), or the new table's name; Import and Cancel.
class ImportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ImportDialog(ImportRequest request, QWidget* parent = nullptr);

    ImportChoice choice() const;

    QComboBox* cboDelimiter() const { return m_delimiter; }
    QTableWidget* grdPreview() const { return m_grid; }
    QLineEdit* txtTableName() const { return m_tableName; }
    QRadioButton* optByPosition() const { return m_byPosition; }
    QPushButton* cmdImport() const { return m_import; }

private:
    void showPreview();
    void updateImport();

    ImportRequest m_request;
    QComboBox* m_delimiter = nullptr;
    QTableWidget* m_grid = nullptr;
    QLabel* m_problem = nullptr;
    QLineEdit* m_tableName = nullptr;
    QRadioButton* m_byName = nullptr;
    QRadioButton* m_byPosition = nullptr;
    QPushButton* m_import = nullptr;
    bool m_readable = false;
};

} // namespace Platform
