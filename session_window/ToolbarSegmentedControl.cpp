#include "session_window/ToolbarSegmentedControl.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "ui_common/MainWindowState.h"

#include <QMouseEvent>
#include <QPainter>

namespace vardun {

namespace {

bool isLight(const QWidget& view)
{
    return appearanceOf(view.palette()) == Appearance::light;
}

// Shifts a colour by appearance: darker on light, lighter on dark.
QColor shifted(const QColor& color, bool light, double lightLevel, double darkLevel)
{
    const std::optional<QColor> result = light ? darken(color, lightLevel) : lighten(color, darkLevel);
    return result.value_or(color);
}

// The platform's tertiary fill has no palette role: the text colour, faint.
QColor tertiarySystemFillColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.08f);
    return color;
}

} // namespace

// MARK: - ToolbarSegmentedCell

const ToolbarSegmentedControl* ToolbarSegmentedCell::toolbarControl() const
{
    return static_cast<const ToolbarSegmentedControl*>(controlView());
}

QPainterPath ToolbarSegmentedCell::capsulePath(int segment) const
{
    QPainterPath path;
    const QRectF frame = rectForSegment(segment);
    if (frame.isNull())
        return path;
    const QRectF capsule = frame.adjusted(2, 2, -2, -2);
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    return path;
}

bool ToolbarSegmentedCell::drawsSeparator(int segment) const
{
    const ToolbarSegmentedControl* control = toolbarControl();
    if (!control || segment < 1 || separatorRectForSegment(segment).isNull())
        return false;
    const auto plain = [&](int s) { return s != control->selectedSegment() && s != hoveringSegment(); };
    return plain(segment - 1) && plain(segment);
}

std::optional<QColor> ToolbarSegmentedCell::capsuleColor(int segment) const
{
    const ToolbarSegmentedControl* control = toolbarControl();
    if (!control)
        return std::nullopt;
    const bool light = isLight(*control);
    const bool pressed = segment == control->highlightedSegment();
    const QColor highlight = ToolbarSegmentedControl::glassButtonHighlight(control->palette());
    if (segment == control->selectedSegment())
        return pressed ? shifted(highlight, light, 0.15, 0.2) : shifted(highlight, light, 0.05, 0.08);
    if (segment != hoveringSegment())
        return std::nullopt;
    if (!isInMainWindow(*control))
        return tertiarySystemFillColor(control->palette());
    return pressed ? shifted(highlight, light, 0.05, 0.08) : highlight;
}

double ToolbarSegmentedCell::imageOpacity(int segment) const
{
    const ToolbarSegmentedControl* control = toolbarControl();
    return control && (isInMainWindow(*control) || segment == hoveringSegment()) ? 1.0 : 0.5;
}

void ToolbarSegmentedCell::drawSegment(int segment, const QRectF&, QPainter& painter) const
{
    const ToolbarSegmentedControl* control = toolbarControl();
    if (!control || !isInWindow(*control) || control->imageForSegment(segment).isNull())
        return;
    const std::optional<QRectF> imageRect = imageRectForSegment(segment);
    if (!imageRect)
        return;
    if (drawsSeparator(segment)) {
        const QRectF separator = separatorRectForSegment(segment);
        painter.fillRect(QRectF(separator.x(), separator.y() + 5.75, separator.width(), separator.height() - 11.5),
                         ToolbarSegmentedControl::toolbarSegmentSeparator(control->palette()));
    } else if (const std::optional<QColor> color = capsuleColor(segment)) {
        painter.fillPath(capsulePath(segment), *color);
    }
    painter.save();
    painter.setOpacity(imageOpacity(segment));
    painter.drawPixmap(*imageRect,
                       tinted(control->imageForSegment(segment), control->palette().color(QPalette::WindowText)),
                       QRectF());
    painter.restore();
}

// MARK: - ToolbarSegmentedControl

ToolbarSegmentedControl::ToolbarSegmentedControl(QWidget* parent)
    : BaseSegmentedControl(std::make_unique<ToolbarSegmentedCell>(), parent)
{
}

void ToolbarSegmentedControl::setImage(const QPixmap& image, int segment)
{
    setImageForSegment(image, segment);
    if (!image.isNull())
        setWidthForSegment(image.deviceIndependentSize().width() + 16, segment);
}

QColor ToolbarSegmentedControl::glassButtonHighlight(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::dark ? QColor::fromRgba(qRgba(0xFF, 0xFF, 0xFF, 0x24))
                                                     : QColor::fromRgba(qRgba(0x00, 0x00, 0x00, 0x14));
}

QColor ToolbarSegmentedControl::toolbarSegmentSeparator(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::dark ? QColor::fromRgba(qRgba(0xFF, 0xFF, 0xFF, 0x2E))
                                                     : QColor::fromRgba(qRgba(0x00, 0x00, 0x00, 0x29));
}

void ToolbarSegmentedControl::paintEvent(QPaintEvent* event)
{
    BaseSegmentedControl::paintEvent(event);
    const QPainterPath ring = toolbarCell().focusRingMask(keySegment());
    if (ring.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawPath(ring);
}

} // namespace vardun

#include "moc_ToolbarSegmentedControl.cpp"
