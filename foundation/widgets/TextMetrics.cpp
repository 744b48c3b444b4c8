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
    // Only a family that is installed, as fontconfig matches it: otherwise
    // it draws a look-alike of its choosing (often proportional) under the
    // stored name, and Qt's own aliases ("Monospace") are no family either.
    if (!stored.isEmpty()) {
        const QString matched = QFontInfo(QFont(stored)).family();
        if (matched.compare(stored, Qt::CaseInsensitive) == 0)
            return matched;
    }
    // The family fontconfig picks for the system's fixed font, not its alias
    // ("monospace"), which a web page would take for a family of that name.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

QString monospaceFontList(const QString& stored)
{
    QString name = monospaceFontFamily(stored);
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + name + QStringLiteral("\", monospace");
}

} // namespace vardun
