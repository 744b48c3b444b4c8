#include "foundation/widgets/TextMetrics.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

namespace vardun {

double lineHeight(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return lineHeight(metrics.ascent(), metrics.descent(), metrics.leading());
}

QSizeF labelSize(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).size(0, text);
}

QString monospaceFontFamily(const QString& stored)
{
    // The family fontconfig picks for the system's fixed font, not its alias
    // ("monospace"), which a web page would take for a family of that name.
    return stored.isEmpty() ? QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family() : stored;
}

} // namespace vardun
