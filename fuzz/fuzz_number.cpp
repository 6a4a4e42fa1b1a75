// The lenient numeric parse of position values against a reference written here: blanks are
// ignored, the leading number (sign, digits, fraction, exponent) is taken, and the first character
// that cannot continue it ends it; text that does not begin with a number gives 0.

#include "FuzzSupport.h"

#include "core/Settings.h"

#include <QString>

#include <cmath>

namespace {

// The parse this target drives.
double parse(const QString& text)
{
    return Settings::parseNumber(text);
}

double reference(const QString& text)
{
    QString number;
    bool digits = false;
    bool point = false;
    bool exponent = false;
    bool exponentDigits = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            continue;
        }
        const bool signAllowed =
            number.isEmpty() || (exponent && !exponentDigits && number.back().toLower() == u'e');
        if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && signAllowed) {
            number += c;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            number += c;
            (exponent ? exponentDigits : digits) = true;
        } else if (c == QLatin1Char('.') && !point && !exponent) {
            number += c;
            point = true;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digits && !exponent) {
            number += c;
            exponent = true;
        } else {
            break;
        }
    }
    if (!digits) {
        return 0.0;
    }
    if (exponent && !exponentDigits) { // "12e" or "12e-": the exponent never started
        number.truncate(number.lastIndexOf(QLatin1Char('e'), -1, Qt::CaseInsensitive));
    }
    return number.toDouble();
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
    const double got = parse(text);
    const double expected = reference(text);
    Fuzz::check(got == expected || (std::isnan(got) && std::isnan(expected)),
                "the parse agrees with the reference",
                text + QStringLiteral(" gave ") + QString::number(got, 'g', 17) +
                    QStringLiteral(" not ") + QString::number(expected, 'g', 17));

    // What the program writes itself reads back as the same number.
    if (std::isfinite(got)) {
        const QString written =
            (got < 0 ? QString() : QStringLiteral(" ")) + QString::number(got, 'g', 17);
        Fuzz::check(parse(written) == got, "a written number reads back the same", written);
    }
    return 0;
}
