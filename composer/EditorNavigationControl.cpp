#include "composer/EditorNavigationControl.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "foundation/widgets/TextMetrics.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace vardun {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

constexpr double kSegmentPadding = 28;

} // namespace

EditorNavigationControlCell::SegmentAppearance EditorNavigationControlCell::segmentAppearance(int segment,
                                                                                              bool isActiveWindow) const
{
    const BaseSegmentedControl* control = controlView();
    const QPalette& palette = control->palette();
    const bool selected = segment == control->selectedSegment();
    const bool pressed = segment == control->highlightedSegment();
    const QColor label = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonLabel"), palette);
    SegmentAppearance appearance;
    if (selected) {
        appearance.fill = isActiveWindow ? desaturatedAccentColor(appearanceOf(palette), pressed, palette)
                                         : requiredNamedViewColor(QStringLiteral("SystemFillColor"), palette);
        appearance.labelColor = isActiveWindow ? QColor(Qt::white) : withAlpha(label, 0.55);
    } else {
        if (pressed)
            appearance.fill = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonHighlightOverlay"), palette);
        appearance.labelColor = isActiveWindow ? label : withAlpha(label, 0.5);
    }
    return appearance;
}

bool EditorNavigationControlCell::drawsSeparatorBefore(int segment) const
{
    const BaseSegmentedControl* control = controlView();
    if (!control || segment <= 0 || segment >= control->segmentCount())
        return false;
    const int selected = control->selectedSegment();
    const int pressed = control->highlightedSegment();
    const auto touches = [segment](int capsule) {
        return capsule >= 0 && (segment == capsule || segment == capsule + 1);
    };
    return !touches(selected) && !touches(pressed);
}

void EditorNavigationControlCell::drawSegment(int segment, const QRectF&, QPainter& painter) const
{
    const auto* control = dynamic_cast<const EditorNavigationControl*>(controlView());
    if (!control)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = control->isInActiveWindow();
    // The track lies under every segment: drawn once, before the first.
    if (segment == 0 && (active || control->drawsBackgroundWhenInactive())) {
        const QRectF track = QRectF(control->rect());
        painter.fillPath(continuousRoundedRectPath(track, track.height() / 2, track.height() / 2),
                         requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonBackground"), control->palette()));
    }
    const QRectF rect = rectForSegment(segment).adjusted(2, 2, -2, -2);
    const SegmentAppearance appearance = segmentAppearance(segment, active);
    if (appearance.fill)
        painter.fillPath(continuousRoundedRectPath(rect, rect.height() / 2, rect.height() / 2), *appearance.fill);
    const QString label = control->labelForSegment(segment);
    if (!label.isEmpty()) {
        const QSizeF size = labelSize(label, control->font());
        const QPointF origin(std::round(rect.center().x() - size.width() / 2), rect.center().y() - size.height() / 2);
        painter.setFont(control->font());
        painter.setPen(appearance.labelColor);
        painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    }
    if (drawsSeparatorBefore(segment)) {
        const QRectF whole = rectForSegment(segment);
        painter.fillRect(QRectF(whole.left() - 1, whole.top() + 5.15, 1, whole.height() - 10.3),
                         requiredNamedViewColor(QStringLiteral("ComposerTabBarSeparator"), control->palette()));
    }
}

EditorNavigationControl::EditorNavigationControl(QWidget* parent)
    : BaseSegmentedControl(std::make_unique<EditorNavigationControlCell>(), parent)
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    font.setWeight(QFont::Medium);
    setFont(font);
    setFixedHeight(28);
    new MainWindowStateObserver(*this, [this] { update(); });
}

bool EditorNavigationControl::isInActiveWindow() const
{
    return looksAsInMainWindow(*this);
}

void EditorNavigationControl::fillEqually()
{
    const int count = segmentCount();
    if (count == 0)
        return;
    double widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, labelSize(labelForSegment(i), font()).width() + kSegmentPadding);
    const double share = std::max(widest, static_cast<double>(width()) / count);
    for (int i = 0; i < count; ++i)
        setWidthForSegment(share, i);
    updateGeometry();
    update();
}

QSize EditorNavigationControl::sizeHint() const
{
    double widest = 0;
    for (int i = 0; i < segmentCount(); ++i)
        widest = std::max(widest, labelSize(labelForSegment(i), font()).width() + kSegmentPadding);
    return {static_cast<int>(std::ceil(widest * segmentCount())), height()};
}

void EditorNavigationControl::resizeEvent(QResizeEvent* event)
{
    BaseSegmentedControl::resizeEvent(event);
    fillEqually();
}

void EditorNavigationControl::changeEvent(QEvent* event)
{
    BaseSegmentedControl::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace vardun

#include "moc_EditorNavigationControl.cpp"
