/*
 * Turns the engine's repair report into the text shown when a repair ends, with a flag that makes
 * RepairDbase use the exclamation style. The outcome comes first, then a line for each part of the
 * report that has something to tell, and the lines are joined at the end.
 */
#include "dbfiles/RepairMessage.h"

#include "engine/files/Engine.h"

#include <QCoreApplication>
#include <QDir>

namespace VelDbase {

RepairMessage repairMessage(const Engine::RepairReport& report)
{
    const QString newline = QStringLiteral("\r\n");
    RepairMessage message;
    // Entries set aside raise the warning even for a complete repair, so the text can open with
    // success and still be shown as a warning.
    message.warning = !report.complete() || !report.setAside.isEmpty();
    QStringList lines{
        report.complete()
            ? QCoreApplication::translate("VelDbase", "Repair completed successfully.")
            : QCoreApplication::translate("VelDbase",
                                          "Repair completed, but not everything could be "
                                          "recovered.")};
    if (!report.wasHealthy) {
        lines << QCoreApplication::translate("VelDbase", "The damaged original was kept as %1.")
                     .arg(QDir::toNativeSeparators(report.damagedCopy));
    }
    if (!report.headerRepaired.isEmpty()) {
        lines << QCoreApplication::translate("VelDbase",
                                             "Its header was rebuilt from its pages: %1.")
                     .arg(report.headerRepaired.join(QStringLiteral(", ")));
    }
    if (!report.recovered.isEmpty()) {
        QStringList counts;
        for (const auto& [table, rows] : report.recovered) {
            counts << QStringLiteral("%1 %2").arg(table).arg(rows);
        }
        lines << QCoreApplication::translate("VelDbase", "Rows recovered: %1.")
                     .arg(counts.join(QStringLiteral(", ")));
    }
    if (!report.complete()) {
        lines << QCoreApplication::translate("VelDbase", "What could not be recovered:")
              << report.notRecovered;
    }
    // An empty list adds no line, so this needs no test of its own.
    lines << report.setAside;
    message.text = lines.join(newline);
    return message;
}

} // namespace VelDbase
