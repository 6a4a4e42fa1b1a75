#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the application title and the version, closed by its OK button.
class fAbout : public QDialog
{
    Q_OBJECT
public:
    explicit fAbout(QWidget* parent = nullptr);

    void Command1_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

public slots:
    // The title bar's close control acts as OK; Esc never gets here.
    void reject() override;

private:
    void Form_Load();
    // Centres the outer frame; again once the window system has told the decoration, which it
    // adds only after the box is shown.
    void centreOuterFrame();

    bool m_frameKnown = false;

    QLabel* lblProg = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblVer = nullptr;
    QPushButton* Command1 = nullptr;
};
