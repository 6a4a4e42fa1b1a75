#include "dbfiles/RepairMessage.h"

#include "engine/Engine.h"

#include <QDir>

namespace VelDbase {

RepairMessage repairMessage(const Engine::RepairReport& report)
{
    const QString newline = QStringLiteral("\r\n");
    RepairMessage message;
    message.warning = !report.complete() || !report.setAside.isEmpty();
    QStringList lines{report.complete()
                          ? QStringLiteral("Repair completed successfully.")
                          : QStringLiteral("Repair completed, but not everything could be "
                                           "recovered.")};
    if (!report.wasHealthy) {
        lines << QStringLiteral("The damaged original was kept as ") +
                     QDir::toNativeSeparators(report.damagedCopy) + QLatin1Char('.');
    }
    if (!report.headerRepaired.isEmpty()) {
        lines << QStringLiteral("Its header was rebuilt from its pages: ") +
                     report.headerRepaired.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    if (!report.recovered.isEmpty()) {
        QStringList counts;
        for (const auto& [table, rows] : report.recovered) {
            counts << QStringLiteral("%1 %2").arg(table).arg(rows);
        }
        lines << QStringLiteral("Rows recovered: ") + counts.join(QStringLiteral(", ")) +
                     QLatin1Char('.');
    }
    if (!report.complete()) {
        lines << QStringLiteral("What could not be recovered:") << report.notRecovered;
    }
    lines << report.setAside;
    message.text = lines.join(newline);
    return message;
}

} // namespace VelDbase
