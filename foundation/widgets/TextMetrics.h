#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <cmath>

namespace vardun {

// Ascent plus descent (both as magnitudes) plus leading, rounded up to a
// whole pixel.
inline double lineHeight(double ascent, double descent, double leading)
{
    return std::ceil(ascent + std::abs(descent) + leading);
}
double lineHeight(const QFont& font);

// The size of `text` drawn in `font` and nothing else; lines break only at
// line breaks.
QSizeF labelSize(const QString& text, const QFont& font);

// The family of the editors' and viewers' text, as it will be drawn: the one
// stored when it is installed (spelt as installed), else the desktop's
// fixed-width font.
QString monospaceFontFamily(const QString& stored);
// The same as a CSS font-family list for the web editors: that family
// quoted, then the generic `monospace`.
QString monospaceFontList(const QString& stored);

} // namespace vardun
