#include "ui_common/ListCollectionView.h"

#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace vardun {

ListCollectionView::ListCollectionView(QWidget* parent) : QListView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

std::optional<double> ListCollectionView::scrollOriginToReveal(const QRectF& target, const QRectF& visible)
{
    if (visible.top() <= target.top() && target.bottom() <= visible.bottom())
        return std::nullopt;
    double y = std::min(target.top(), visible.top());
    if (y + visible.height() - target.height() < target.top())
        y = target.bottom() - visible.height();
    return y;
}

void ListCollectionView::insertItem(int row, bool scrollsItemToVisible, bool scrollAnimated)
{
    if (!scrollsItemToVisible || !model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    executeDelayedItemsLayout();
    doItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    const QRect item = visualRect(model()->index(row, modelColumn(), rootIndex()));
    const double extra = row == model()->rowCount(rootIndex()) - 1 ? sectionBottomInset() : itemGapIndicatorHeight();
    const QRectF target(item.x(), item.y() + bar->value(), item.width(), item.height() + extra);
    const QRectF visible(0, bar->value(), viewport()->width(), viewport()->height());
    const std::optional<double> origin = scrollOriginToReveal(target, visible);
    if (!origin)
        return;
    const int value = static_cast<int>(std::lround(*origin));
    if (!scrollAnimated) {
        bar->setValue(value);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(200);
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ListCollectionView::mousePressEvent(QMouseEvent* event)
{
    clearSelection();
    QListView::mousePressEvent(event);
}

void ListCollectionView::updateGeometries()
{
    QListView::updateGeometries();
    const int inset = static_cast<int>(std::ceil(sectionBottomInset()));
    if (inset <= 0 || !model() || model()->rowCount(rootIndex()) == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentsSize().height() + inset - viewport()->height()));
}

} // namespace vardun

#include "moc_ListCollectionView.cpp"
