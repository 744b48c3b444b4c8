#include "inspectors/InspectorPanesSplitView.h"

#include "ui_common/NamedViewColors.h"
#include "ui_common/SplitViewAutosave.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

class PanesDivider final : public QSplitterHandle {
public:
    PanesDivider(Qt::Orientation orientation, InspectorPanesSplitView* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), requiredNamedViewColor(QStringLiteral("InspectorPanesDivider"), palette()));
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QSplitterHandle::mouseDoubleClickEvent(event);
            return;
        }
        static_cast<InspectorPanesSplitView*>(splitter())->equalizePanes();
        event->accept();
    }
};

} // namespace

int equalPanesDividerPosition(int splitViewWidth, int dividerThickness)
{
    return panesDividerPosition(splitViewWidth, dividerThickness, 0.5);
}

int panesDividerPosition(int splitViewWidth, int dividerThickness, double ratio)
{
    return static_cast<int>(std::round((splitViewWidth - dividerThickness) * ratio));
}

InspectorPanesSplitView::InspectorPanesSplitView(QString autosaveName, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), autosaveName_(std::move(autosaveName))
{
    setHandleWidth(dividerThickness);
    setChildrenCollapsible(false);
    // A pane dragged shut has no width of its own to come back to.
    connect(this, &QSplitter::splitterMoved, this, [this] { collapsedWidths_.clear(); });
}

void InspectorPanesSplitView::addPane(QWidget* pane)
{
    pane->setMinimumWidth(minimumPaneThickness);
    addWidget(pane);
    setStretchFactor(count() - 1, 1);
}

void InspectorPanesSplitView::equalizePanes()
{
    if (count() < 2)
        return;
    moveSplitter(panesDividerPosition(width(), handleWidth(), dividerRatio_), 1);
    if (panesEqualized_)
        panesEqualized_();
    // Once the panes have their new widths, those that can (the header
    // tables) show their beginning.
    QTimer::singleShot(0, this, [this] {
        for (int i = 0; i < count(); ++i) {
            QWidget* pane = widget(i);
            if (pane->metaObject()->indexOfMethod("scrollToBeginningOfDocument(QObject*)") >= 0)
                QMetaObject::invokeMethod(pane, "scrollToBeginningOfDocument", Qt::DirectConnection,
                                          Q_ARG(QObject*, inspector_.data()));
        }
    });
}

void InspectorPanesSplitView::collapsePane(int index)
{
    QList<int> widths = sizes();
    if (widths.size() != 2 || index < 0 || index > 1 || widths[index] == 0)
        return;
    // Both panes' widths while both show: hiding the other one next (which
    // shows this one) keeps them.
    if (widths[1 - index] > 0)
        collapsedWidths_ = {widths[0], widths[1]};
    const int total = widths[0] + widths[1];
    widths[index] = 0;
    widths[1 - index] = total;
    setSizes(widths);
}

void InspectorPanesSplitView::expandPane(int index)
{
    QList<int> widths = sizes();
    if (widths.size() != 2 || index < 0 || index > 1 || widths[index] > 0)
        return;
    const int total = widths[0] + widths[1];
    int width = size_t(index) < collapsedWidths_.size() ? collapsedWidths_[size_t(index)] : 0;
    if (width <= 0 || total < 2 * minimumPaneThickness)
        width = total / 2;
    else
        width = std::clamp(width, minimumPaneThickness, total - minimumPaneThickness);
    widths[index] = width;
    widths[1 - index] = total - width;
    setSizes(widths);
}

QSplitterHandle* InspectorPanesSplitView::createHandle()
{
    return new PanesDivider(orientation(), this);
}

void InspectorPanesSplitView::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    if (splitViewAutosaveName(*this).isEmpty())
        setSplitViewAutosaveName(*this, autosaveName_);
}

} // namespace vardun
