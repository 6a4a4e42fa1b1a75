#pragma once

#include <QString>

namespace Platform {

// The main window's file dialog control: its properties are set, then showOpen or showSave
// shows it modally. With CancelError set, cancelling raises error 32755.
class CommonDialog
{
public:
    // Flag bits, as the callers combine them.
    static constexpr int HideReadOnly = 0x4;
    static constexpr int FileMustExist = 0x1000;

    QString DefaultExt;
    QString FileName;
    bool CancelError = false;
    QString Filter;
    int Flags = 0;
    QString DialogTitle;

    void showOpen();
    void showSave();

private:
    void show(bool save);
};

} // namespace Platform
