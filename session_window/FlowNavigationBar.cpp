#include "session_window/FlowNavigationBar.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/TextMetrics.h"
#include "session_window/FlowsSplitView.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>

#include <cmath>
#include <cstring>

namespace vardun {

namespace {

struct BarColor {
    const char* name;
    QRgb light;
    QRgb dark;
};

constexpr BarColor kBarColors[] = {
    {"FlowNavBarBorder", qRgba(0xD9, 0xD9, 0xDB, 0xFF), qRgba(0x00, 0x00, 0x00, 0xFF)},
    {"FlowNavBarLabel", qRgba(0x4A, 0x4A, 0x4D, 0xFF), qRgba(0xC8, 0xC8, 0xCC, 0xFF)},
    {"FlowNavBarSeparator", qRgba(0x00, 0x00, 0x00, 0x33), qRgba(0xFF, 0xFF, 0xFF, 0x33)},
};

} // namespace

QColor flowNavigationBarColor(const char* name, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    for (const BarColor& color : kBarColors) {
        if (std::strcmp(color.name, name) == 0)
            return QColor::fromRgba(dark ? color.dark : color.light);
    }
    qFatal("Missing colour %s", name);
}

// MARK: - Cell

void FlowNavigationControlCell::drawSegment(int segment, const QRectF&, QPainter& painter) const
{
    const auto* control = static_cast<const FlowNavigationControl*>(controlView());
    if (!control || segment < 0 || segment >= control->segmentCount())
        return;
    const QPalette& palette = control->palette();

    const QRectF separator = separatorRectForSegment(segment).adjusted(0, 8, 0, -8);
    if (separator.width() > 0 && separator.height() > 0) {
        QPainterPath path;
        path.addRoundedRect(separator, 0.5, 0.5);
        painter.fillPath(path, flowNavigationBarColor("FlowNavBarSeparator", palette));
    }

    const QRectF rect = rectForSegment(segment);
    const QString label = control->labelForSegment(segment);
    const bool selected = segment == control->selectedSegment();
    QColor color = selected ? labelAccentColor(palette) : flowNavigationBarColor("FlowNavBarLabel", palette);
    if (segment == control->pressedSegment()) {
        const bool dark = appearanceOf(palette) == Appearance::dark;
        color = (dark ? lighten(color, 0.15) : darken(color, 0.2)).value_or(color);
    }
    QFont font = control->font();
    font.setWeight(selected ? QFont::Medium : QFont::Normal);

    const QSizeF size = labelSize(label, font);
    const QPointF origin(rect.center().x() - std::round(size.width()) * 0.5, rect.center().y() - size.height() * 0.5);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
}

// MARK: - Control

FlowNavigationControl::FlowNavigationControl(QWidget* parent)
    : BaseSegmentedControl(std::make_unique<FlowNavigationControlCell>(), parent)
{
    setFont(QApplication::font());
    setSeparatorWidth(1);
    setCursor(Qt::ArrowCursor);
}

bool FlowNavigationControl::takesPoint(const QPointF& point) const
{
    const auto* bar = qobject_cast<const FlowNavigationBar*>(parentWidget());
    return !bar || bar->controlHitRect().contains(mapToParent(point));
}

void FlowNavigationControl::mousePressEvent(QMouseEvent* event)
{
    passingThrough_ = !takesPoint(event->position());
    if (passingThrough_) {
        event->ignore();
        return;
    }
    BaseSegmentedControl::mousePressEvent(event);
    pressedSegment_ = event->button() == Qt::LeftButton ? cell().segmentAt(event->position()) : -1;
    update();
}

void FlowNavigationControl::mouseMoveEvent(QMouseEvent* event)
{
    if (passingThrough_) {
        event->ignore();
        return;
    }
    BaseSegmentedControl::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton) {
        const auto* bar = qobject_cast<const FlowNavigationBar*>(parentWidget());
        setCursor(takesPoint(event->position()) || !bar ? QCursor(Qt::ArrowCursor) : bar->dividerCursor());
    }
}

void FlowNavigationControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (std::exchange(passingThrough_, false)) {
        event->ignore();
        return;
    }
    BaseSegmentedControl::mouseReleaseEvent(event);
    pressedSegment_ = -1;
    update();
}

void FlowNavigationControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click selects like any press.
    if (takesPoint(event->position())) {
        mousePressEvent(event);
        return;
    }
    passingThrough_ = true;
    event->ignore();
}

// MARK: - Bar

void FlowNavigationBar::LightBackground::paintEvent(QPaintEvent*)
{
    static const QColor color = QColor::fromRgbF(0.953f, 0.953f, 0.953f, 1.0f);
    QPainter(this).fillRect(rect(), color);
}

void FlowNavigationBar::DarkBackground::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), palette().color(QPalette::Window));
}

void FlowNavigationBar::BackgroundBorder::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), flowNavigationBarColor("FlowNavBarBorder", palette()));
}

FlowNavigationBar::FlowNavigationBar(FlowNavigationControl* navControl, QWidget* parent)
    : QWidget(parent), navControl_(navControl)
{
    resize(0, barHeight);
    navControl_->setParent(this);
    setCursor(dividerCursor_);
    updateBackground();
}

QSize FlowNavigationBar::sizeHint() const
{
    return {-1, barHeight};
}

void FlowNavigationBar::updateBackground()
{
    for (QWidget* old : {background_, static_cast<QWidget*>(topBorder_), static_cast<QWidget*>(bottomBorder_)})
        delete old;
    if (appearanceOf(palette()) == Appearance::light)
        background_ = new LightBackground(this);
    else
        background_ = new DarkBackground(this);
    topBorder_ = new BackgroundBorder(this);
    bottomBorder_ = new BackgroundBorder(this);
    background_->stackUnder(navControl_);
    topBorder_->stackUnder(navControl_);
    bottomBorder_->stackUnder(navControl_);
    for (QWidget* view : {background_, static_cast<QWidget*>(topBorder_), static_cast<QWidget*>(bottomBorder_)})
        view->show();
    updateLayout();
}

void FlowNavigationBar::updateLayout()
{
    const int controlWidth = navControl_->width();
    navControl_->setGeometry((width() - controlWidth) / 2, 0, controlWidth, height());
    background_->setGeometry(rect());
    topBorder_->setGeometry(0, 0, width(), 1);
    bottomBorder_->setGeometry(0, height() - 1, width(), 1);
}

QRectF FlowNavigationBar::controlHitRect() const
{
    QRectF rect = navControl_->geometry();
    if (navControl_->isHidden() || width() <= 0)
        return {};
    if (const FlowsSplitView* split = splitView()) {
        if (split->isFirstPaneCollapsed())
            rect.setHeight(rect.height() - 4);
        else
            rect.adjust(0, 3, 0, 0);
    }
    return rect;
}

FlowsSplitView* FlowNavigationBar::splitView() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* split = qobject_cast<FlowsSplitView*>(ancestor))
            return split;
        if (ancestor->isWindow())
            break;
    }
    return nullptr;
}

void FlowNavigationBar::setDividerCursor(const QCursor& cursor)
{
    dividerCursor_ = cursor;
    setCursor(cursor);
}

bool FlowNavigationBar::passToDivider(QMouseEvent* event)
{
    FlowsSplitView* split = splitView();
    QSplitterHandle* divider = split && split->count() > 1 ? split->handle(1) : nullptr;
    if (!divider)
        return false;
    const QPointF local = divider->mapFromGlobal(event->globalPosition());
    QMouseEvent forwarded(event->type(), local, event->scenePosition(), event->globalPosition(), event->button(),
                          event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(divider, &forwarded);
    event->setAccepted(forwarded.isAccepted());
    return true;
}

void FlowNavigationBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateBackground();
}

void FlowNavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

bool FlowNavigationBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (!passToDivider(static_cast<QMouseEvent*>(event)))
            event->ignore();
        return true;
    default:
        return QWidget::event(event);
    }
}

// MARK: - Controller

FlowNavigationBarController::FlowNavigationBarController(QWidget* parent) : NavigationControlController(parent)
{
    auto* control = new FlowNavigationControl;
    bar_ = new FlowNavigationBar(control, this);
    setNavigationControl(control);
    resize(0, FlowNavigationBar::barHeight);
}

QSize FlowNavigationBarController::sizeHint() const
{
    return bar_->sizeHint();
}

void FlowNavigationBarController::resizeEvent(QResizeEvent* event)
{
    NavigationControlController::resizeEvent(event);
    bar_->setGeometry(rect());
}

void FlowNavigationBarController::adjustNavigationControl()
{
    auto* control = navigationControl();
    if (!control)
        return;
    for (int i = 0; i < control->segmentCount(); ++i) {
        const double width = labelSize(control->labelForSegment(i), control->font()).width();
        control->setWidthForSegment(std::round(width + 22), i);
    }
    control->sizeToFit();
    bar_->updateLayout();
}

} // namespace vardun

#include "moc_FlowNavigationBar.cpp"
