#include "search_bar/SearchBar.h"

#include "foundation/widgets/Colors.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QEvent>
#include <QImage>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vardun {

namespace {

// The funnel keeps its own size, whatever the button's.
constexpr QSizeF kFunnelSize(12, 10);

// `image` in shades of `gray`, each pixel's alpha kept: its luminance laid
// over the grey (dark stays dark, light stays light, the middle becomes
// the grey itself), so the drawing keeps its shading without its colour.
void makeMonochrome(QImage& image, const QColor& gray)
{
    const auto over = [](float luminance, float base) {
        return luminance < 0.5f ? 2 * luminance * base : 1 - 2 * (1 - luminance) * (1 - base);
    };
    const float r = gray.redF(), g = gray.greenF(), b = gray.blueF();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            const float luminance = (0.2125f * qRed(pixel) + 0.7154f * qGreen(pixel) + 0.0721f * qBlue(pixel)) / 255;
            const auto channel = [&](float base) { return qBound(0, qRound(over(luminance, base) * 255), 255); };
            line[x] = qRgba(channel(r), channel(g), channel(b), alpha);
        }
    }
}

} // namespace

SearchBarQuickFilterButton::SearchBarQuickFilterButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolTip(QStringLiteral("Perform quick filtering (hold down Alt to toggle filters On or Off)"));
    setAccessibleName(QStringLiteral("Quick Filters"));
    setFixedSize(sizeHint());
    new MainWindowStateObserver(*this, [this] { update(); });
}

QSize SearchBarQuickFilterButton::sizeHint() const
{
    return {42, 36};
}

void SearchBarQuickFilterButton::setActive(bool active)
{
    isActive_ = active;
    update();
}

QColor SearchBarQuickFilterButton::tintColor() const
{
    if (!isActive_)
        return palette().color(QPalette::WindowText);
    return appearanceOf(palette()) == Appearance::light ? interactiveControlAccentColor(palette())
                                                        : detailAccentColor(palette());
}

std::optional<QColor> SearchBarQuickFilterButton::hoverBackgroundColor() const
{
    if (!isMouseOver_)
        return std::nullopt;
    const QColor glass = requiredNamedViewColor(QStringLiteral("GlassButtonHighlight"), palette());
    const bool pressed = isDown();
    const std::optional<QColor> shaded = appearanceOf(palette()) == Appearance::light
                                             ? darken(glass, pressed ? 0.12 : 0.04)
                                             : lighten(glass, pressed ? 0.2 : 0.08);
    return shaded.value_or(glass);
}

bool SearchBarQuickFilterButton::isMonochrome() const
{
    return isActive_ && !looksAsInMainWindow(*this);
}

QRectF SearchBarQuickFilterButton::funnelRect() const
{
    QRectF funnel(QPointF(), kFunnelSize);
    funnel.moveCenter(QRectF(rect()).center());
    return funnel;
}

void SearchBarQuickFilterButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    isMouseOver_ = true;
    update();
}

void SearchBarQuickFilterButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    isMouseOver_ = false;
    update();
}

void SearchBarQuickFilterButton::paintEvent(QPaintEvent*)
{
    // All drawn here: the style's raised panel of a hovered tool button is
    // not this button's capsule. In grey, the whole drawing goes through
    // the grey, so it is made apart first.
    const bool monochrome = isMonochrome();
    QImage apart;
    QPainter onWidget;
    QPainter onImage;
    QPainter* painter = &onWidget;
    if (monochrome) {
        const qreal ratio = devicePixelRatioF();
        apart = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32);
        apart.setDevicePixelRatio(ratio);
        apart.fill(Qt::transparent);
        onImage.begin(&apart);
        painter = &onImage;
    } else {
        onWidget.begin(this);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> background = hoverBackgroundColor()) {
        const QRectF capsule = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(*background);
        painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    // A funnel, in the accent colour while the quick filters are on.
    const QRectF r = funnelRect();
    QPainterPath funnel;
    funnel.moveTo(r.left(), r.top());
    funnel.lineTo(r.right(), r.top());
    funnel.lineTo(r.center().x() + 1.5, r.center().y() + 1);
    funnel.lineTo(r.center().x() + 1.5, r.bottom());
    funnel.lineTo(r.center().x() - 1.5, r.bottom() - 1.5);
    funnel.lineTo(r.center().x() - 1.5, r.center().y() + 1);
    funnel.closeSubpath();
    if (isActive_)
        painter->fillPath(funnel, tintColor());
    else
        painter->strokePath(funnel, QPen(tintColor(), 1.2));
    if (!monochrome)
        return;
    onImage.end();
    makeMonochrome(apart, systemGrayColor(palette()));
    onWidget.begin(this);
    onWidget.drawImage(QPointF(), apart);
}

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent)
    , filterButton_(new SearchBarQuickFilterButton(this))
    , searchField_(new SearchBarSearchField(this))
    , metricsView_(new SearchBarMetricsView(this))
{
    auto* layout = new QHBoxLayout(this);
    // The button is as high as the bar; the field and the count are centred.
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(filterButton_);
    layout->addWidget(searchField_, 1);
    layout->addSpacing(1);
    layout->addWidget(metricsView_);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(36);
    searchField_->installEventFilter(this);
    new MainWindowStateObserver(*this, [this] { updateDimming(); });
    updateDimming();
}

QSize SearchBar::sizeHint() const
{
    return QSize(maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 200, 36);
}

void SearchBar::updateMaximumWidth()
{
    const QWidget* w = window();
    setMaximumWidth(w && w != this ? std::max(200, static_cast<int>(w->width() * 0.4)) : 200);
    updateGeometry();
}

void SearchBar::paintEvent(QPaintEvent*)
{
    // The capsule the parts sit in; its border marks the field's focus.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, palette().color(QPalette::Base));
    const bool focused = searchField_->hasFocus();
    painter.setPen(
        QPen(focused ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid), focused ? 2 : 1));
    painter.drawPath(capsule);
}

bool SearchBar::event(QEvent* event)
{
    // The window's later widths come from its flows container
    // (SearchBarController).
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        updateMaximumWidth();
    return QWidget::event(event);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::eventFilter(watched, event);
}

void SearchBar::updateDimming()
{
    opacity_ = looksAsInMainWindow(*this) ? 1.0 : 0.5;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (opacity_ >= 1.0) {
        setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity_);
}

} // namespace vardun

#include "moc_SearchBar.cpp"
