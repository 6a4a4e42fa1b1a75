/*
 * Turns a field's value into the text of a cell, and text typed by the user back into a value of
 * the field's kind. typed() picks the parser by kind; the parsers try the C locale before the
 * user's and answer nullopt when neither reads the text, which typed() turns into an error naming
 * the field.
 */
#include "listsearch/FieldValue.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <cmath>
#include <optional>

namespace ListSearch::FieldValue {

namespace {

// The shown form first, so a number the user copies from a cell always reads back the same.
const QLocale& shownForm()
{
    // Without group separators "1,234" fails here, so a locale with a decimal comma can read it as
    // 1.234 instead of 1234.
    static const QLocale form = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    return form;
}

std::optional<double> number(const QString& text, const QLocale& locale)
{
    for (const QLocale& form : {shownForm(), locale}) {
        bool ok = false;
        const double value = form.toDouble(text, &ok);
        if (ok && std::isfinite(value)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<qlonglong> exactWhole(const QString& text, const QLocale& locale)
{
    for (const QLocale& form : {shownForm(), locale}) {
        bool ok = false;
        const qlonglong value = form.toLongLong(text, &ok);
        if (ok) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<qlonglong> whole(const QString& text, const QLocale& locale)
{
    // A double holds whole numbers exactly only up to 2^53: 9007199254740993 would come back as
    // 9007199254740992.
    if (const auto exact = exactWhole(text, locale)) {
        return exact;
    }
    // "3.0" or "1e3": a whole number written as a real one.
    const auto value = number(text, locale);
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The range is checked before the cast, which is undefined outside it; -2^63 fits a qlonglong,
    // 2^63 does not.
    if (value && std::trunc(*value) == *value && *value >= -limit && *value < limit) {
        return static_cast<qlonglong>(*value);
    }
    return std::nullopt;
}

[[noreturn]] void wrongKind(const QString& field, const QString& what, const QString& text)
{
    throw VelError::Error(VelError::Number::DataTypeConversion,
                          QCoreApplication::translate(
                              "FieldValue", "The field \"%1\" takes %2 only; \"%3\" is not one.")
                              .arg(field, what, text));
}

} // namespace

QString shown(const QVariant& value)
{
    // A real number's own text form is the shortest exact one.
    return value.isNull() ? QString() : value.toString();
}

QVariant typed(const QString& text, Engine::RowSource::FieldKind kind, const QString& field,
               const QLocale& locale)
{
    using Kind = Engine::RowSource::FieldKind;
    if (kind == Kind::Text || kind == Kind::Untyped) {
        return text;
    }
    // Blanks count as no value here, while text fields have already returned them as typed.
    if (text.trimmed().isEmpty()) {
        return QVariant();
    }
    if (kind == Kind::Integer) {
        if (const auto value = whole(text, locale)) {
            return *value;
        }
        wrongKind(field, QCoreApplication::translate("FieldValue", "whole numbers"), text);
    }
    // Whole numbers stay qlonglong to keep all their digits; "1.5" falls through to number().
    if (kind == Kind::Numeric) {
        if (const auto value = exactWhole(text, locale)) {
            return *value;
        }
    }
    if (const auto value = number(text, locale)) {
        return *value;
    }
    wrongKind(field, QCoreApplication::translate("FieldValue", "numbers"), text);
}

} // namespace ListSearch::FieldValue
