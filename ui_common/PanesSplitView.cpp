#include "ui_common/PanesSplitView.h"

#include "ui_common/SplitViewAutosave.h"

#include <QChildEvent>

#include <algorithm>

namespace vardun {

PanesView::PanesView(QWidget* parent) : QSplitter(parent) {}

PanesView::PanesView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

QList<QWidget*> PanesView::allPanes() const
{
    if (!allPanes_) {
        QList<QWidget*> panes;
        for (int i = 0; i < count(); ++i)
            panes.append(widget(i));
        allPanes_ = panes;
    }
    return *allPanes_;
}

bool PanesView::areAllPanesVisible() const
{
    const QList<QWidget*> panes = allPanes();
    return std::none_of(panes.begin(), panes.end(),
                        [this](const QWidget* pane) { return isSubviewCollapsed(*this, pane); });
}

bool PanesView::isFirstPaneCollapsed() const
{
    const QList<QWidget*> panes = allPanes();
    return !panes.isEmpty() && isSubviewCollapsed(*this, panes.first());
}

bool PanesView::isLastPaneCollapsed() const
{
    const QList<QWidget*> panes = allPanes();
    return !panes.isEmpty() && isSubviewCollapsed(*this, panes.last());
}

void PanesView::childEvent(QChildEvent* event)
{
    QSplitter::childEvent(event);
    if (event->added() || event->removed())
        allPanes_.reset();
}

} // namespace vardun

#include "moc_PanesSplitView.cpp"
