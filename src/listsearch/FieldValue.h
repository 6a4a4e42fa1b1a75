#pragma once

#include "engine/rows/RowSource.h"

#include <QLocale>
#include <QString>
#include <QVariant>

// Values between the grid's cells and the fields they show, free of widgets.
namespace ListSearch::FieldValue {

// The text a cell shows and its editor starts from, the same text the search matches: numbers
// in the shortest form that reads back as the same number, with "." as decimal point and no
// grouping; text as it is. No value gives a null text.
QString shown(const QVariant& value);

// What the text typed into a field of that kind stores: text and untyped fields take the text
// as it is; number fields take a number in the shown form or in the user's language (an
// integer field whole numbers only), and an empty text there is no value. Text of the wrong
// kind raises an error that names the field and keeps nothing.
QVariant typed(const QString& text, Engine::RowSource::FieldKind kind, const QString& field,
               const QLocale& locale = QLocale());

} // namespace ListSearch::FieldValue
