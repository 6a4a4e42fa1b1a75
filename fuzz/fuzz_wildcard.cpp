// The wildcard matcher of VelFile against a plain table-driven reference, and bFileExists with
// that pattern in a folder of known files.

#include "FuzzSupport.h"

#include "base/VelFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<QTemporaryDir> folder;

// The files the folder holds; a hidden one and a sub-folder must never count as found.
const QStringList ordinaryFiles = {QStringLiteral("Halvoren.mdb"), QStringLiteral("a.txt"),
                                   QStringLiteral("x?y"),          QStringLiteral("star*name"),
                                   QStringLiteral("ab"),           QStringLiteral("Ünïcode.mdb")};

// matches[i][j]: the first i pattern characters match the first j text characters.
bool referenceMatch(const QString& pattern, const QString& text)
{
    const auto np = static_cast<std::size_t>(pattern.size());
    const auto nt = static_cast<std::size_t>(text.size());
    std::vector<std::vector<bool>> matches(np + 1, std::vector<bool>(nt + 1, false));
    matches[0][0] = true;
    for (std::size_t i = 1; i <= np; ++i) {
        const QChar p = pattern.at(static_cast<qsizetype>(i - 1));
        for (std::size_t j = 0; j <= nt; ++j) {
            if (p == QLatin1Char('*')) {
                matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
            } else if (j > 0) {
                const QChar t = text.at(static_cast<qsizetype>(j - 1));
                matches[i][j] = matches[i - 1][j - 1] && (p == QLatin1Char('?') || p == t);
            }
        }
    }
    return matches[np][nt];
}

bool referenceExists(const QString& name)
{
    const bool wild = name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
    for (const QString& file : ordinaryFiles) {
        if (wild ? referenceMatch(name, file) : name == file) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    folder = std::make_unique<QTemporaryDir>();
    const QDir dir(folder->path());
    for (const QString& name : ordinaryFiles + QStringList{QStringLiteral(".hidden.mdb")}) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) {
            Fuzz::fail("cannot make the fixture folder");
        }
    }
    dir.mkdir(QStringLiteral("folder.mdb"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const QString pattern = input.text();
    const QString text = input.restText().left(512); // the reference is quadratic
    Fuzz::check(VelFile::matchesWildcard(pattern, text) == referenceMatch(pattern, text),
                "matchesWildcard agrees with the reference",
                QStringLiteral("pattern [%1] text [%2]").arg(pattern, text));

    // Names that stay inside the folder, checked against what the folder holds. A name the file
    // system cannot hold (a NUL in it) names no file.
    if (!pattern.contains(QLatin1Char('/'))) {
        const bool found = VelFile::bFileExists(folder->path() + QLatin1Char('/') + pattern);
        const bool expected = !pattern.contains(QChar(0)) && referenceExists(pattern);
        Fuzz::check(found == expected, "bFileExists agrees with the folder's contents", pattern);
    }
    return 0;
}
