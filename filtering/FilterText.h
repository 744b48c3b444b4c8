#pragma once

// Text helpers that the custom filter model and its matcher share, so that
// what the editor tidies and what the matcher compares agree.

#include <QString>
#include <QStringList>

namespace vardun {

// Horizontal white space: the Unicode space separators and the tab. Line
// breaks are not white space here and stay.
bool isHorizontalWhitespace(QChar c);

// `text` without leading and trailing horizontal white space.
QString trimmedHorizontalWhitespace(const QString& text);

// The names of a comma-separated method list: split at every ",", empty
// pieces dropped, each remaining piece trimmed (a piece of blanks becomes an
// empty name and stays). Letter case is kept.
QStringList methodListNames(const QString& listValue);

} // namespace vardun
