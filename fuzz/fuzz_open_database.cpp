// Opening arbitrary bytes as a database: the only way out besides success is the system's own
// error with a text that names the file, and opening never changes the file or leaves anything
// beside it.

#include "FuzzSupport.h"

#include "base/Error.h"
#include "engine/files/Engine.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace {

QString folder;
QString path;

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
    const bool exclusive = (input.byte() & 1) != 0;
    const QByteArray bytes = input.rest();
    Fuzz::writeFile(path, bytes);
    try {
        const std::unique_ptr<Engine::Database> db = Engine::OpenDatabase(path, exclusive);
        Fuzz::check(db->isOpen(), "a database that opened is open");
        db->Close();
    } catch (const VelError::Error& e) {
        Fuzz::check(e.number() != 0, "a failure carries a number");
        Fuzz::check(e.description().contains(QStringLiteral("Fuzz.mdb")),
                    "the message names the file", e.description());
    }
    Fuzz::check(Fuzz::readFile(path) == bytes, "opening leaves the file as it was");
    Fuzz::check(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1,
                "nothing is left beside the file",
                QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    return 0;
}
