/*
 * Reads and writes the window position and the default database path through SettingsProfile, on
 * the file named by gsIniFile, which must be set before any call here. Reads go through one helper
 * that supplies defaults and logs a file it cannot use. Numbers travel as text in both directions.
 */
#include "core/Settings.h"

#include "base/Twips.h"
#include "core/ErrorTags.h"
#include "core/Globals.h"
#include "core/SettingsProfile.h"
#include "core/Validation.h"
#include "core/VelError.h"
#include "core/VelStrng.h"

#include <climits>

namespace Globals {

namespace {

// Every read gets room for 79 characters, as with an 80-character buffer, except the default
// database's path: a database a few folders deep has a longer one, so it is read in full.
constexpr int bufferSize = 80;
constexpr int pathBufferSize = PATH_MAX;

const QString positionSection = QStringLiteral("Position");
const QString databaseSection = QStringLiteral("Database");

QString read(const QString& section, const QString& key, const QString& defaultValue,
             int size = bufferSize)
{
    QString problem;
    const QString value =
        Globals::SettingsProfile::readString(gsIniFile, section, key, defaultValue, size, &problem);
    // A damaged settings file is noted once a run; the defaults stand in and the file stays.
    static QString noted;
    // Remembering the file's name rather than a flag keeps the four position reads from logging
    // the same problem four times.
    if (!problem.isEmpty() && noted != gsIniFile) {
        noted = gsIniFile;
        VelError::WriteErrorLog(QStringLiteral("The settings file ") + problem +
                                QStringLiteral("; the defaults are used and the file is left as "
                                               "it is."));
    }
    return value;
}

// The default takes the same trip through text as a stored value. A key that is present but holds
// no digits, such as "Left=abc", gives 0 and not the default.
double readNumber(const QString& key, double defaultValue)
{
    return Globals::SettingsProfile::parseNumber(
        read(positionSection, key, Globals::SettingsProfile::formatNumber(defaultValue)));
}

// A non-negative number gets a leading blank, so 9600 is stored as "Width= 9600"; reading trims
// it.
void writeNumber(const QString& key, double value)
{
    Globals::SettingsProfile::writeString(gsIniFile, positionSection, key,
                                          Globals::SettingsProfile::formatNumber(value));
}

} // namespace

void GetDefaultDb()
{
    VelError::trap(QLatin1String(VelError::Tags::Globals::GetDefaultDb), [] {
        // Cleared first, so a missing or refused path does not leave the previous database
        // current.
        gsDbase.clear();
        const QString stored = VelStrng::sNullTrim(
            read(databaseSection, QStringLiteral("Default"), QStringLiteral(" "), pathBufferSize));
        if (!stored.isEmpty() && bValidDbase(stored)) {
            gsDbase = stored;
        }
    });
}

void WriteDefaultDb(const QString& path)
{
    // A path with a line break or NUL is refused, and the old entry stays.
    Globals::SettingsProfile::writeString(gsIniFile, databaseSection, QStringLiteral("Default"),
                                          path);
}

WindowPosition defaultPosition()
{
    // At 96 dots per inch a pixel is 15 twips, which gives 9600 by 7200.
    return {0, 0, 640 * Twips::perPixelX(), 480 * Twips::perPixelY()};
}

WindowPosition readPosition()
{
    const WindowPosition defaults = defaultPosition();
    WindowPosition position;
    position.left = readNumber(QStringLiteral("Left"), defaults.left);
    position.top = readNumber(QStringLiteral("Top"), defaults.top);
    position.width = readNumber(QStringLiteral("Width"), defaults.width);
    position.height = readNumber(QStringLiteral("Height"), defaults.height);
    return position;
}

void writePosition(const WindowPosition& position)
{
    // Each call reads the file again and replaces it whole, keeping the keys written before.
    writeNumber(QStringLiteral("Left"), position.left);
    writeNumber(QStringLiteral("Top"), position.top);
    writeNumber(QStringLiteral("Width"), position.width);
    writeNumber(QStringLiteral("Height"), position.height);
}

} // namespace Globals
