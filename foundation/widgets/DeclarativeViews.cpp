#include "foundation/widgets/DeclarativeViews.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace vardun {

// ---- SystemColors ----------------------------------------------------------------

SystemColors::SystemColors() : QObject(QCoreApplication::instance())
{
    QCoreApplication::instance()->installEventFilter(this);
}

SystemColors& SystemColors::shared()
{
    static SystemColors* instance = new SystemColors; // Owned by the application object.
    return *instance;
}

QColor SystemColors::bezelAccentColor() const
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

bool SystemColors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        emit objectWillChange();
    return false;
}

// ---- DashedDivider ----------------------------------------------------------------

DashedDivider::DashedDivider(QList<qreal> dash, QWidget* parent) : QWidget(parent), dash_(std::move(dash))
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QPen DashedDivider::pen(const QList<qreal>& dash, Appearance appearance)
{
    // The platform's neutral gray, the same in both appearances.
    const QColor gray = withOpacity(QColor(142, 142, 147), appearance == Appearance::light ? 0.45 : 0.3);
    QPen pen(gray, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // QPen takes only pairs (it pads an odd list with a 1); a stroke repeats
    // an odd list instead. No pattern is a solid line.
    if (!dash.isEmpty())
        pen.setDashPattern(dash.size() % 2 ? dash + dash : dash);
    pen.setDashOffset(0);
    return pen;
}

QSize DashedDivider::sizeHint() const
{
    return {0, 1};
}

void DashedDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(pen(dash_, appearanceOf(palette())));
    const qreal y = height() / 2.0;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

// ---- EqualWidthHStack -------------------------------------------------------------

EqualWidthHStack::~EqualWidthHStack()
{
    qDeleteAll(items_);
}

void EqualWidthHStack::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

QLayoutItem* EqualWidthHStack::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* EqualWidthHStack::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem*> EqualWidthHStack::visibleItems() const
{
    QList<QLayoutItem*> visible;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(visible),
                 [](QLayoutItem* i) { return !i->isEmpty(); });
    return visible;
}

QSize EqualWidthHStack::slotSize(const QList<QLayoutItem*>& items) const
{
    QSize slot(0, 0);
    for (const QLayoutItem* item : items)
        slot = slot.expandedTo(item->sizeHint());
    return slot;
}

int EqualWidthHStack::spacingAfter(const QList<QLayoutItem*>& items, qsizetype index) const
{
    if (index + 1 >= items.size())
        return 0;
    if (const int explicitSpacing = spacing(); explicitSpacing >= 0)
        return explicitSpacing;
    QWidget* widget = parentWidget();
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return std::max(0, style->combinedLayoutSpacing(items[index]->controlTypes(), items[index + 1]->controlTypes(),
                                                    Qt::Horizontal, nullptr, widget));
}

QSize EqualWidthHStack::sizeHint() const
{
    const QList<QLayoutItem*> items = visibleItems();
    const QMargins margins = contentsMargins();
    if (items.isEmpty())
        return {margins.left() + margins.right(), margins.top() + margins.bottom()};
    const QSize slot = slotSize(items);
    int width = slot.width() * static_cast<int>(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        width += spacingAfter(items, i);
    return QSize(width, slot.height()).grownBy(margins);
}

void EqualWidthHStack::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> items = visibleItems();
    const QSize slot = slotSize(items);
    const QRect bounds = rect.marginsRemoved(contentsMargins());
    // Centres are placed in real coordinates so that odd widths do not drift.
    qreal centerX = bounds.x() + slot.width() / 2.0;
    const qreal centerY = bounds.y() + bounds.height() / 2.0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QPointF topLeft(centerX - slot.width() / 2.0, centerY - slot.height() / 2.0);
        items[i]->setGeometry(QRect(topLeft.toPoint(), slot));
        centerX += slot.width() + spacingAfter(items, i);
    }
}

// ---- Modifiers ------------------------------------------------------------------------

namespace {

const QString kBlurName = QStringLiteral("vardun_blur_disabled");

class SizeMeasurer final : public QObject {
public:
    SizeMeasurer(QWidget& widget, std::function<void(QSize)> action) : QObject(&widget), action_(std::move(action))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            const QSize size = static_cast<QWidget*>(watched)->size();
            if (size != last_) {
                last_ = size;
                action_(size);
            }
        }
        return false;
    }

private:
    std::function<void(QSize)> action_;
    std::optional<QSize> last_;
};

} // namespace

void blurDisabled(QWidget& widget, bool disabled, double radius)
{
    widget.setEnabled(!disabled);
    auto* ours = qobject_cast<QGraphicsBlurEffect*>(widget.graphicsEffect());
    if (ours && ours->objectName() != kBlurName)
        ours = nullptr;
    if (!disabled) {
        if (ours)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    if (!ours) {
        ours = new QGraphicsBlurEffect;
        ours->setObjectName(kBlurName);
        widget.setGraphicsEffect(ours);
    }
    ours->setBlurRadius(radius);
}

QObject* measureSize(QWidget& widget, std::function<void(QSize)> action)
{
    return new SizeMeasurer(widget, std::move(action));
}

} // namespace vardun

#include "moc_DeclarativeViews.cpp"
