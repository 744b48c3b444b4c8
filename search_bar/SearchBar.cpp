#include "search_bar/SearchBar.h"

#include "foundation/widgets/Colors.h"
#include "ui_common/NamedViewColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vardun {

SearchBarQuickFilterButton::SearchBarQuickFilterButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolTip(QStringLiteral("Perform quick filtering (hold down Alt to toggle filters On or Off)"));
    setAccessibleName(QStringLiteral("Quick Filters"));
    setFixedSize(28, 28);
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
    const QWidget* w = window();
    return isActive_ && w && w != this && !w->isActiveWindow();
}

bool SearchBarQuickFilterButton::event(QEvent* event)
{
    const bool handled = QToolButton::event(event);
    // The grey follows the window's state, which the button is told of.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return handled;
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
    // not this button's capsule.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> background = hoverBackgroundColor()) {
        const QRectF capsule = QRectF(rect()).adjusted(4, 4, -4, -4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*background);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    // A funnel, in the accent colour while the quick filters are on.
    const QColor color = isMonochrome() ? systemGrayColor(palette()) : tintColor();
    const QRectF r = QRectF(rect()).adjusted(8, 9, -8, -9);
    QPainterPath funnel;
    funnel.moveTo(r.left(), r.top());
    funnel.lineTo(r.right(), r.top());
    funnel.lineTo(r.center().x() + 1.5, r.center().y() + 1);
    funnel.lineTo(r.center().x() + 1.5, r.bottom());
    funnel.lineTo(r.center().x() - 1.5, r.bottom() - 1.5);
    funnel.lineTo(r.center().x() - 1.5, r.center().y() + 1);
    funnel.closeSubpath();
    if (isActive_)
        painter.fillPath(funnel, color);
    else
        painter.strokePath(funnel, QPen(color, 1.2));
}

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent)
    , filterButton_(new SearchBarQuickFilterButton(this))
    , searchField_(new SearchBarSearchField(this))
    , metricsView_(new SearchBarMetricsView(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    layout->addWidget(filterButton_);
    layout->addWidget(searchField_, 1);
    layout->addSpacing(1);
    layout->addWidget(metricsView_);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(36);
    searchField_->installEventFilter(this);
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
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (watchedWindow_ != window()) {
            if (watchedWindow_)
                watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window();
            if (watchedWindow_ && watchedWindow_ != this)
                watchedWindow_->installEventFilter(this);
        }
        updateDimming();
        updateMaximumWidth();
    }
    return QWidget::event(event);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::ActivationChange)
        updateDimming();
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        updateMaximumWidth();
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::eventFilter(watched, event);
}

void SearchBar::updateDimming()
{
    const QWidget* w = window();
    opacity_ = (!w || w == this || w->isActiveWindow()) ? 1.0 : 0.5;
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
