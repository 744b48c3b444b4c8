#include "info_bar/OverviewStyle.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/DeclarativeViews.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QToolTip>

namespace vardun {

QColor overviewColor(SystemColorName name, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    switch (name) {
    case SystemColorName::upload:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xf0, 0x8a, 0x00);
    case SystemColorName::download:
        return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    case SystemColorName::timingWaiting:
        return dark ? QColor(0x98, 0x98, 0x9d) : QColor(0xae, 0xae, 0xb2);
    case SystemColorName::timingBase:
        return dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20);
    case SystemColorName::keyLabel:
        return dark ? QColor(0x98, 0x98, 0x9d) : QColor(0x6e, 0x6e, 0x73);
    case SystemColorName::tlsBadgeText:
        return QColor(0x3a, 0x2c, 0x00);
    case SystemColorName::tlsBadge:
        return QColor(0xff, 0xcc, 0x00, dark ? 217 : 204);
    }
    return palette.color(QPalette::WindowText);
}

QFont overviewFont(double pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedDigitFont(double pointSize, QFont::Weight weight)
{
    // Qt 6.4 has no font features to ask for tabular figures; the desktop's
    // interface fonts draw digits of one width already.
    return overviewFont(pointSize, weight);
}

QString formattedTimestamp(const QDateTime& time, const QDateTime& now)
{
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm:ss.zzz"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QWidget* makeDashedDivider(QWidget* parent)
{
    return new DashedDivider({2, 2}, parent);
}

void TooltipLabel::setTooltipText(const std::optional<QString>& text)
{
    tooltip_ = text.value_or(QString());
    setCursor(tooltip_.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TooltipLabel::mousePressEvent(QMouseEvent* event)
{
    if (!tooltip_.isEmpty() && event->button() == Qt::LeftButton) {
        if (QToolTip::isVisible() && QToolTip::text() == tooltip_)
            QToolTip::hideText();
        else
            QToolTip::showText(mapToGlobal(QPoint(0, height())), tooltip_, this);
    }
    QLabel::mousePressEvent(event);
}

} // namespace vardun
