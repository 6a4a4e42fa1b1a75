// The page readers of a repair on arbitrary bytes: the file's geometry, every b-tree page, cell,
// payload and record they find, the layout of its tables and the log files beside it. Nothing
// may read outside what it was given, loop or fail with anything but the system's own error.

#include "FuzzSupport.h"

#include "base/Error.h"
#include "engine/repair/LogFiles.h"
#include "engine/repair/PageCells.h"
#include "engine/repair/PageFile.h"
#include "engine/repair/PageScan.h"

#include <QFile>

#include <vector>

namespace {

QString folder;
QString path;

// Every cell of every page that reads as a b-tree page, decoded as far as it goes.
void readEveryCell(const Engine::Pages::PageFile& file)
{
    using namespace Engine::Pages;
    Payload payload;
    std::vector<Field> fields;
    std::vector<quint32> overflow;
    for (quint32 n = 1; n <= file.pageCount() && n <= 4096; ++n) {
        const auto page = btreePage(file, n);
        if (!page) {
            continue;
        }
        for (quint32 i = 0; i < page->cells; ++i) {
            Cell cell;
            overflow.clear();
            if (!readCell(*page, i, file.usable(), cell) || page->type == TableInterior ||
                !payload.read(file, *page, cell, &overflow) ||
                !decodeRecord(payload.bytes(), fields)) {
                continue;
            }
            for (const Field& field : fields) {
                if (field.type >= 1 && field.type <= 9 && field.type != 7) {
                    integerValue(payload.bytes(), field);
                } else if (field.type == 7) {
                    realValue(payload.bytes(), field);
                } else if (field.type >= 13 && field.type % 2 == 1) {
                    textValue(payload.bytes(), field, TextEncoding::Utf16le);
                }
            }
        }
    }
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
    const bool asLog = (input.byte() & 1) != 0; // the rest is a log beside a small database
    const QByteArray bytes = input.rest();
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-journal"));
    if (asLog) {
        Fuzz::writeFile(path, bytes.left(4096));
        Fuzz::writeFile(
            path + (bytes.size() % 2 == 0 ? QStringLiteral("-wal") : QStringLiteral("-journal")),
            bytes.mid(4096));
        Engine::LogFiles::readWal(path + QStringLiteral("-wal"));
        Engine::LogFiles::foreignLog(path);
        return 0;
    }
    Fuzz::writeFile(path, bytes);
    try {
        const Engine::Pages::PageFile file(path);
        if (!file.hasPages()) {
            return 0;
        }
        readEveryCell(file);
        const Engine::PageScan::Layout layout = Engine::PageScan::analyse(file);
        Fuzz::check(layout.state.size() == size_t(file.pageCount()) + 1 || layout.state.empty(),
                    "every page has its state");
        Engine::PageScan::schemaEncoding(file);
    } catch (const VelError::Error& e) {
        Fuzz::check(e.number() != 0 && !e.description().isEmpty(), "a failure says what failed",
                    e.description());
    }
    return 0;
}
