#include "foundation/widgets/TextMetrics.h"

#include <QFontDatabase>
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
    return stored.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family() : stored;
}

} // namespace vardun
