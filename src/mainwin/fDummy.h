#pragma once

#include <QWidget>

// The hidden start-up window. It is loaded first and never shown, so it heads the list of loaded
// windows until the first change of database unloads it.
class fDummy : public QWidget
{
    Q_OBJECT
public:
    fDummy();

    // A new one for the start procedure; the list of loaded windows owns it from its load on.
    static QWidget* create();
};
