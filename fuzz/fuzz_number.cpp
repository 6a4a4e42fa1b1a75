// The lenient numeric parse of the settings file against a reference written here: blanks and
// tabs are ignored, the leading number (sign, digits, fraction, exponent) is taken and the first
// character that cannot continue it ends it; text that does not begin with a number gives 0. What
// the program writes itself (whole numbers of twips) reads back the same.

#include "FuzzSupport.h"

#include "core/SettingsProfile.h"

#include <QString>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool isDigit(const std::string& text, std::size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The longest leading number of the text once its blanks are gone, converted by the C library.
double reference(const QString& text)
{
    std::string plain;
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            plain += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x7f';
        }
    }
    std::size_t end = 0;
    if (end < plain.size() && (plain[end] == '+' || plain[end] == '-')) {
        ++end;
    }
    bool digits = false;
    while (isDigit(plain, end)) {
        ++end;
        digits = true;
    }
    if (end < plain.size() && plain[end] == '.') {
        ++end;
        while (isDigit(plain, end)) {
            ++end;
            digits = true;
        }
    }
    if (!digits) {
        return 0.0;
    }
    if (end < plain.size() && (plain[end] == 'e' || plain[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < plain.size() && (plain[exponent] == '+' || plain[exponent] == '-')) {
            ++exponent;
        }
        if (isDigit(plain, exponent)) {
            while (isDigit(plain, exponent)) {
                ++exponent;
            }
            end = exponent;
        }
    }
    const std::string number = plain.substr(0, end);
    return std::strtod(number.c_str(), nullptr); // the C locale: "." is the decimal point
}

bool same(double a, double b)
{
    if (std::fabs(a) < DBL_MIN && std::fabs(b) < DBL_MIN) {
        return true; // too small for a normal double either way: zero for every use here
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const QString text = input.restText();
    const double got = Globals::SettingsProfile::parseNumber(text);
    const double expected = reference(text);
    Fuzz::check(same(got, expected), "the parse agrees with the reference",
                QStringLiteral("[%1] gave %2, not %3")
                    .arg(text)
                    .arg(got, 0, 'g', 17)
                    .arg(expected, 0, 'g', 17));

    const double whole = std::trunc(got);
    if (std::isfinite(whole) && std::fabs(whole) < 1e15) {
        const QString written = Globals::SettingsProfile::formatNumber(whole);
        Fuzz::check(written.startsWith(whole < 0 ? QLatin1Char('-') : QLatin1Char(' ')),
                    "a written number starts with its sign or a blank", written);
        Fuzz::check(Globals::SettingsProfile::parseNumber(written) == whole,
                    "a written number reads back the same", written);
    }
    return 0;
}
