#include "foundation/widgets/TextMetrics.h"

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

} // namespace vardun
