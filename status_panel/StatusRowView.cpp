#include "status_panel/StatusRowView.h"

#include "foundation/widgets/DeclarativeButtons.h"
#include "foundation/widgets/Images.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vardun {

namespace {

double strokeWidth(QFont::Weight weight)
{
    if (weight >= QFont::DemiBold)
        return 0.12;
    return weight >= QFont::Medium ? 0.095 : 0.08;
}

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The row's symbols in a unit square: filled shapes in `fill`, lines in
// `stroke`. Unknown names draw nothing.
void symbolPaths(const QString& name, QPainterPath& fill, QPainterPath& stroke)
{
    const QPointF centre(0.5, 0.5);
    if (name == QLatin1String("play.fill")) {
        fill.moveTo(0.22, 0.1);
        fill.lineTo(0.9, 0.5);
        fill.lineTo(0.22, 0.9);
        fill.closeSubpath();
    } else if (name == QLatin1String("stop.fill")) {
        fill.addRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.14, 0.14);
    } else if (name == QLatin1String("server.rack")) {
        for (const double top : {0.1, 0.39, 0.68}) {
            stroke.addRoundedRect(QRectF(0.06, top, 0.88, 0.22), 0.06, 0.06);
            fill.addEllipse(QPointF(0.76, top + 0.11), 0.045, 0.045);
        }
    } else if (name == QLatin1String("gear")) {
        QPainterPath body = circle(centre, 0.33);
        for (int tooth = 0; tooth < 8; ++tooth) {
            QPainterPath rect;
            rect.addRoundedRect(QRectF(-0.075, -0.48, 0.15, 0.2), 0.03, 0.03);
            QTransform turn;
            turn.translate(0.5, 0.5);
            turn.rotate(tooth * 45.0);
            body = body.united(turn.map(rect));
        }
        fill = body.subtracted(circle(centre, 0.14));
    } else if (name == QLatin1String("circle.dotted.circle")) {
        for (int dot = 0; dot < 16; ++dot) {
            const double angle = dot * std::numbers::pi / 8;
            fill.addEllipse(QPointF(0.5 + 0.44 * std::cos(angle), 0.5 + 0.44 * std::sin(angle)), 0.04, 0.04);
        }
        stroke.addEllipse(centre, 0.22, 0.22);
    } else if (name == QLatin1String("inset.filled.circle.slash")) {
        stroke.addEllipse(centre, 0.43, 0.43);
        QPainterPath slash;
        slash.moveTo(0.12, 0.12);
        slash.lineTo(0.88, 0.88);
        QPainterPathStroker cut;
        cut.setWidth(0.16);
        fill = circle(centre, 0.29).subtracted(cut.createStroke(slash));
        stroke.moveTo(0.14, 0.14);
        stroke.lineTo(0.86, 0.86);
    } else if (name == QLatin1String("arrow.trianglehead.branch")) {
        stroke.moveTo(0.5, 0.94);
        stroke.lineTo(0.5, 0.55);
        stroke.lineTo(0.24, 0.24);
        stroke.moveTo(0.5, 0.55);
        stroke.lineTo(0.76, 0.24);
        for (const double x : {0.2, 0.8}) {
            const double inward = x < 0.5 ? 1 : -1;
            fill.moveTo(x - inward * 0.06, 0.06);
            fill.lineTo(x + inward * 0.14, 0.2);
            fill.lineTo(x - inward * 0.02, 0.3);
            fill.closeSubpath();
        }
    } else if (name == QLatin1String("chevron.right")) {
        stroke.moveTo(0.32, 0.12);
        stroke.lineTo(0.7, 0.5);
        stroke.lineTo(0.32, 0.88);
    } else if (name == QLatin1String("MCP")) {
        // Two linked strokes, the protocol's mark reduced to lines.
        stroke.moveTo(0.12, 0.5);
        stroke.lineTo(0.5, 0.12);
        stroke.quadTo(0.66, -0.02, 0.8, 0.14);
        stroke.quadTo(0.94, 0.3, 0.78, 0.46);
        stroke.lineTo(0.48, 0.76);
        stroke.moveTo(0.3, 0.64);
        stroke.lineTo(0.62, 0.32);
        stroke.moveTo(0.62, 0.62);
        stroke.lineTo(0.8, 0.8);
        stroke.quadTo(0.86, 0.88, 0.78, 0.94);
    }
}

} // namespace

void StatusRowIcon::paint(QPainter& painter, const QRectF& frame, const QColor& color) const
{
    const QSizeF box = kind == Kind::asset ? QSizeF(20, 20) : size;
    const double side = std::min(box.width(), box.height());
    const QRectF square(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const std::optional<Image> image = kind == Kind::asset ? namedImage(name, {}) : symbolImage(name);
    if (image && !image->icon.isNull()) {
        const QPixmap pixmap = image->icon.pixmap(square.size().toSize(), painter.device()->devicePixelRatioF());
        painter.drawPixmap(square.topLeft(), tinted(pixmap, color));
        return;
    }
    QPainterPath fill;
    QPainterPath stroke;
    symbolPaths(name, fill, stroke);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.scale(side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(fill);
    QPen pen(color, strokeWidth(fontWeight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stroke);
    painter.restore();
}

namespace status_row_metrics {

QFont titleFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont statusFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

void paintTile(QPainter& painter, const QRectF& rect, const QPalette& palette, const std::optional<QColor>& tint)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(tile, dark ? QColor(255, 255, 255, 20) : QColor(255, 255, 255, 150));
    if (tint)
        painter.fillPath(tile, *tint);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 18), 1));
    painter.drawPath(tile);
    painter.restore();
}

} // namespace status_row_metrics

namespace {

// The action's button: only its icon, brightness-shifted while pressed.
class StatusRowActionButton final : public QAbstractButton {
public:
    explicit StatusRowActionButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(status_row_metrics::kIconSlot, status_row_metrics::kIconSlot);
        setCursor(Qt::ArrowCursor);
    }

    std::optional<StatusRowIcon> icon;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!icon)
            return;
        const Appearance appearance = appearanceOf(palette());
        const QColor color = statusColor(
            appearance == Appearance::light ? StatusColor::primaryFaded : StatusColor::primary, palette());
        const MacOSPlainButtonStyle style {-0.25, 0.25};
        QPainter painter(this);
        icon->paint(painter, rect(), shiftedBrightness(color, style.brightnessShift(isDown(), appearance)));
    }
};

} // namespace

StatusRowView::StatusRowView(QWidget* parent) : QWidget(parent), actionButton_(new StatusRowActionButton(this))
{
    setAttribute(Qt::WA_Hover);
    actionButton_->hide();
    connect(actionButton_, &QAbstractButton::clicked, this, [this] {
        if (!content_.isActionEnabled || !content_.onAction)
            return;
        // The action may give the row new content, its own replaced while
        // it runs: a copy runs.
        const std::function<void()> action = content_.onAction;
        action();
    });
}

void StatusRowView::setContent(StatusRowContent content)
{
    content_ = std::move(content);
    static_cast<StatusRowActionButton*>(actionButton_)->icon = content_.actionIcon;
    actionButton_->setToolTip(content_.actionButtonTooltip.value_or(QString()));
    actionButton_->setAccessibleName(content_.actionButtonAccessibilityLabel.value_or(QString()));
    setAccessibleName(content_.title);
    setAccessibleDescription(content_.statusText);
    updateActionButton();
    updateGeometry();
    update();
}

void StatusRowView::setResetToken(const QUuid& token)
{
    if (token == resetToken_)
        return;
    const bool first = resetToken_.isNull();
    resetToken_ = token;
    if (!first)
        setHovered(false);
}

void StatusRowView::setHovered(bool hovered)
{
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    updateActionButton();
    update();
}

QAbstractButton* StatusRowView::visibleActionButton() const
{
    return actionButton_->isVisibleTo(this) ? actionButton_ : nullptr;
}

void StatusRowView::updateActionButton()
{
    actionButton_->setVisible(hovered_ && content_.actionIcon && content_.onAction);
}

QSize StatusRowView::sizeHint() const
{
    using namespace status_row_metrics;
    const QFontMetrics title(titleFont());
    const QFontMetrics status(statusFont());
    const int textWidth = std::max(title.horizontalAdvance(content_.title),
                                   status.horizontalAdvance(content_.statusText));
    const int textHeight = title.height() + kTextSpacing + status.height();
    return {kHorizontalPadding + kIconSlot + kIconGap + textWidth + kMinimumSpacer + kDot + kHorizontalPadding,
            kVerticalPadding + std::max(kIconSlot, textHeight) + kVerticalPadding};
}

void StatusRowView::paintEvent(QPaintEvent*)
{
    using namespace status_row_metrics;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter, rect(), palette());
    const QRectF slot(kHorizontalPadding, (height() - kIconSlot) / 2.0, kIconSlot, kIconSlot);
    if (!visibleActionButton())
        content_.icon.paint(painter, slot, statusColor(content_.iconColor, palette()));

    const QFontMetrics title(titleFont());
    const QFontMetrics status(statusFont());
    const int textHeight = title.height() + kTextSpacing + status.height();
    const int left = kHorizontalPadding + kIconSlot + kIconGap;
    const int textRight = width() - kHorizontalPadding - kDot - kMinimumSpacer;
    const int top = (height() - textHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(left, top, textRight - left, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(content_.title, Qt::ElideRight, textRight - left));
    painter.setFont(statusFont());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRect(left, top + title.height() + kTextSpacing, textRight - left, status.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     status.elidedText(content_.statusText, Qt::ElideRight, textRight - left));

    painter.setPen(Qt::NoPen);
    painter.setBrush(statusColor(content_.statusColor, palette()));
    painter.drawEllipse(QRectF(width() - kHorizontalPadding - kDot, (height() - kDot) / 2.0, kDot, kDot));
}

void StatusRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void StatusRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void StatusRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    actionButton_->move(status_row_metrics::kHorizontalPadding, (height() - status_row_metrics::kIconSlot) / 2);
}

} // namespace vardun

#include "moc_StatusRowView.cpp"
