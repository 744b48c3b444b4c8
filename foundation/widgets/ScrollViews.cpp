#include "foundation/widgets/ScrollViews.h"

namespace vardun {

namespace {

void nudge(QScrollBar& bar)
{
    const int value = bar.value();
    bar.setValue(value < bar.maximum() ? value + 1 : value - 1);
    bar.setValue(value);
}

} // namespace

void revealScrollers(QAbstractScrollArea& area)
{
    nudge(*area.horizontalScrollBar());
    nudge(*area.verticalScrollBar());
}

void revealVerticalScroller(QAbstractScrollArea& area)
{
    nudge(*area.verticalScrollBar());
}

void revealHorizontalScroller(QAbstractScrollArea& area)
{
    nudge(*area.horizontalScrollBar());
}

QAbstractScrollArea* scrollView(const QScrollBar& scroller)
{
    // The area keeps its bars in containers of its own: walk up to it.
    for (QWidget* widget = scroller.parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
            return area->verticalScrollBar() == &scroller || area->horizontalScrollBar() == &scroller ? area : nullptr;
    }
    return nullptr;
}

} // namespace vardun
