#pragma once

#include <QString>

namespace Platform {
class CommonDialog;
}

// Database file maintenance: choosing a file, compacting it, repairing it.
namespace VelDbase {

// Has the user choose a database for the action ("NEW", "OPEN", "COMPACT", "REPAIR", any case);
// every action but NEW test-opens the file. The full path, or "" when nothing was chosen.
QString sSelectDbase(Platform::CommonDialog& dialog, const QString& action);

// The test open of a chosen file for the action, with the message that refuses it: false when
// the file cannot be used.
bool testOpen(const QString& path, const QString& action);

// Removes what a killed compaction or repair left beside the file and its backup copy, when no
// window or program holds the file: nobody's running work can own it then. Never fails.
void removeLeftovers(const QString& path);

void CompactDbase(Platform::CommonDialog& dialog);
void RepairDbase(Platform::CommonDialog& dialog);

} // namespace VelDbase
