#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The settings file format: "[Section]" lines start a section, "Key=Value" lines follow. Section
// and key names compare without regard to case, values are trimmed of blanks and tabs, the first
// of duplicate sections or keys counts. The text is UTF-8; bytes that are not are kept as they are.
// The functions on bytes are pure, so hand-edited and damaged files can be tested directly.
namespace Globals::SettingsProfile {

// The value stored under section and key, or nothing when the section or key is missing.
std::optional<QString> lookup(const QByteArray& bytes, QStringView section, QStringView key);

// The file's bytes with key set to value in section; the section and key are added when missing
// and every other byte is kept. Added lines follow the file's own line ends (LF for a new file).
QByteArray withValue(const QByteArray& bytes, const QString& section, const QString& key,
                     const QString& value);

// True when a key or value can be stored without changing the file's structure: no line break
// and no NUL, and for a key no "=" and no leading "[", ";" or byte order mark.
bool isStorable(const QString& key, const QString& value);

// The stored value (or defaultValue), cut to size - 1 characters, as a reader with a buffer of
// size characters gets it. One pair of quotes (double or single) around a stored value is
// dropped. A missing or unreadable file gives the default; so does a file that is not an
// ordinary file or is far too large for a settings file, which is never waited for or read in
// full, and *problem (when given) then says what is wrong with it.
QString readString(const QString& file, const QString& section, const QString& key,
                   const QString& defaultValue, int size, QString* problem = nullptr);

// Stores the value, creating the file, section or key as needed. The file is replaced at once
// (written under a temporary name, then renamed), so it is never left half-written. False when
// nothing was written (a file that cannot be read or written, a link that leads nowhere, one
// that is not an ordinary file or is far too large); the file then keeps its old content.
bool writeString(const QString& file, const QString& section, const QString& key,
                 const QString& value);

// Lenient, locale-independent number: blanks and tabs are ignored, the leading number (sign,
// digits, fraction, exponent) is taken and the first character that cannot continue it ends it.
// Text that does not begin with a number gives 0.
double parseNumber(QStringView text);

// A number as the settings file keeps it: a leading blank when not negative, "." as decimal
// point, no grouping (" 1680", "-120", " 12.5").
QString formatNumber(double value);

} // namespace Globals::SettingsProfile
