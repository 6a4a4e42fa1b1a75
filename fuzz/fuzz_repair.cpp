// Repair of arbitrary bytes: the only way out besides success is the system's own error; a failed
// repair and a healthy file leave the file exactly as it was; a replaced file keeps the original
// bytes in the damaged copy, and what replaced it opens as a database.

#include "FuzzSupport.h"

#include "base/Error.h"
#include "engine/files/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

QString folder;
QString path;

QStringList filesInFolder()
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    folder = Fuzz::scratchFolder();
    path = folder + QStringLiteral("/Fuzz.mdb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    input.byte(); // the open target's flag byte: both share one corpus format
    const QByteArray bytes = input.rest();
    for (const QString& name : filesInFolder()) {
        QFile::remove(folder + QLatin1Char('/') + name);
    }
    Fuzz::writeFile(path, bytes);

    Engine::RepairReport report;
    try {
        report = Engine::RepairDatabase(path);
    } catch (const VelError::Error& e) {
        Fuzz::check(e.number() != 0 && !e.description().isEmpty(), "a failure says what failed",
                    e.description());
        Fuzz::check(Fuzz::readFile(path) == bytes, "a failed repair leaves the file as it was");
        Fuzz::check(filesInFolder() == QStringList{QStringLiteral("Fuzz.mdb")},
                    "a failed repair leaves nothing beside the file",
                    filesInFolder().join(QLatin1Char(' ')));
        return 0;
    }

    QSet<QString> expected{QStringLiteral("Fuzz.mdb")};
    if (report.wasHealthy) {
        Fuzz::check(Fuzz::readFile(path) == bytes, "a healthy file is left as it was");
    } else if (!report.damagedCopy.isEmpty()) {
        Fuzz::check(Fuzz::readFile(report.damagedCopy) == bytes,
                    "the damaged copy holds the original");
        expected.insert(QFileInfo(report.damagedCopy).fileName());
    }
    try {
        Engine::OpenDatabase(path)->Close();
    } catch (const VelError::Error& e) {
        Fuzz::fail("a repaired file opens", e.description());
    }
    const QStringList left = filesInFolder();
    Fuzz::check(QSet<QString>(left.begin(), left.end()) == expected,
                "a repair leaves only the file and its damaged copy", left.join(QLatin1Char(' ')));
    return 0;
}
