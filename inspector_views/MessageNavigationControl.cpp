#include "inspector_views/MessageNavigationControl.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "foundation/widgets/TextMetrics.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vardun {

namespace {

bool isSeparator(const QString& label)
{
    return label == QLatin1String(MessageNavigationControl::separatorLabel);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

std::optional<MessageNavigationControlCell::SegmentAppearance> MessageNavigationControlCell::segmentAppearance(
    int segment) const
{
    const BaseSegmentedControl* control = controlView();
    if (!control || segment < 0 || segment >= control->segmentCount())
        return std::nullopt;
    const QString label = control->labelForSegment(segment);
    if (label.isEmpty())
        return std::nullopt;
    if (isSeparator(label))
        return SegmentAppearance {true, requiredNamedViewColor(QStringLiteral("TabSeparator"), control->palette()),
                                  std::nullopt};

    const QPalette& palette = control->palette();
    const bool light = appearanceOf(palette) != Appearance::dark;
    const bool selected = segment == control->selectedSegment();
    const bool pressed = segment == control->highlightedSegment();
    const bool hovered = segment == hoveringSegment();

    SegmentAppearance appearance;
    if (light) {
        appearance.labelColor = selected ? labelAccentColor(palette)
                                         : requiredNamedViewColor(QStringLiteral("ActionBarSegmentedLabel"), palette);
        if (pressed)
            appearance.labelColor = darken(appearance.labelColor, 0.2).value_or(appearance.labelColor);
    } else {
        appearance.labelColor = selected ? QColor(Qt::white) : palette.color(QPalette::WindowText);
    }
    if (selected) {
        appearance.pillColor = light ? withAlpha(interactiveControlAccentColor(palette), pressed ? 0.25 : 0.15)
                                     : withAlpha(detailAccentColor(palette), pressed ? 0.5 : 0.33);
    } else if (hovered) {
        const QString name = pressed ? QStringLiteral("ActionBarSegmentedHoverPressed")
                                     : QStringLiteral("ActionBarSegmentedHover");
        appearance.pillColor = requiredNamedViewColor(name, palette);
    }
    return appearance;
}

void MessageNavigationControlCell::drawSegment(int segment, const QRectF&, QPainter& painter) const
{
    const std::optional<SegmentAppearance> appearance = segmentAppearance(segment);
    if (!appearance)
        return;
    const BaseSegmentedControl* control = controlView();
    const QRectF rect = rectForSegment(segment);
    if (appearance->separator) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect.center().x() - 0.5, rect.center().y() - 7, 1, 14), 0.65, 0.65);
        painter.fillPath(bar, appearance->labelColor);
        return;
    }
    const QString label = control->labelForSegment(segment);
    const QSizeF size = labelSize(label, control->font());
    if (appearance->pillColor) {
        const QRectF pill(rect.left() + 1, rect.center().y() - (size.height() + 6) / 2, rect.width() - 2,
                          size.height() + 6);
        painter.fillPath(continuousRoundedRectPath(pill, 5, 5), *appearance->pillColor);
    }
    const LabelDrawingAttributes attributes = labelDrawingAttributes(appearance->labelColor);
    const QPointF origin(std::round(rect.center().x() - size.width() / 2), rect.center().y() - size.height() / 2);
    painter.setFont(attributes.font);
    painter.setPen(attributes.foregroundColor);
    painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
}

QFont messageNavigationFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    return font;
}

MessageNavigationControl::MessageNavigationControl(QWidget* parent)
    : BaseSegmentedControl(std::make_unique<MessageNavigationControlCell>(), parent)
{
    setFont(messageNavigationFont());
    updateTrackingAreas();
}

void MessageNavigationControl::setLabelForSegment(const QString& label, int segment)
{
    BaseSegmentedControl::setLabelForSegment(label, segment);
    BaseSegmentedControl::setEnabledForSegment(!isSeparator(label), segment);
}

void MessageNavigationControl::setEnabledForSegment(bool enabled, int segment)
{
    BaseSegmentedControl::setEnabledForSegment(enabled && !isSeparator(labelForSegment(segment)), segment);
}

} // namespace vardun

#include "moc_MessageNavigationControl.cpp"
