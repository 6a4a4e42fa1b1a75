#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The program's loaded windows in the order they were loaded (entry 0 first), hidden ones
// included. Closing goes through unload(), which respects a window's refusal.
namespace Platform::Forms {

// Adds a window at the end of the list; it leaves the list when it is unloaded or destroyed.
void load(QWidget* form);

QList<QWidget*> loaded();
qsizetype count();

// Closes the window (its close handler runs and may refuse). True when it is gone.
bool unload(QWidget* form);

// The end of the program: every window still loaded is discarded without asking. Top-level
// windows have no Qt parent, so the list of loaded windows is what owns them.
void discardAll();

// True for the multiple-document frame.
bool isMdiFrame(const QWidget* form);

} // namespace Platform::Forms
