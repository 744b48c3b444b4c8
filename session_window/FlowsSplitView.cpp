#include "session_window/FlowsSplitView.h"

#include "session_window/FlowNavigationBar.h"
#include "platform/UserDefaults.h"
#include "ui_common/SplitViewAutosave.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vardun {

// MARK: - Divider

void FlowsSplitHandle::paintEvent(QPaintEvent*)
{
    // Never visible: the navigation bar covers it.
}

void FlowsSplitHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    emit doubleClicked();
}

// MARK: - Split view

FlowsSplitView::FlowsSplitView(QWidget* parent) : PanesView(Qt::Vertical, parent)
{
    setHandleWidth(barAllowance());
    setChildrenCollapsible(true);
    setOpaqueResize(true);
}

void FlowsSplitView::setNavigationBar(FlowNavigationBarController* bar)
{
    navigationBar_ = bar;
    if (bar) {
        bar->setParent(this);
        bar->show();
        bar->raise();
    }
    setHandleWidth(barAllowance());
    layoutNavigationBar();
}

int FlowsSplitView::barAllowance() const
{
    return navigationBar_ ? navigationBar_->height() - 2 : 1;
}

void FlowsSplitView::setDividerPosition(int position)
{
    if (count() < 2)
        return;
    const int usable = std::max(usableHeight(), 0);
    position = std::clamp(position, 0, usable);
    setSizes({position, usable - position});
    layoutNavigationBar();
}

int FlowsSplitView::dividerPosition() const
{
    return count() > 0 ? sizes().value(0) : 0;
}

void FlowsSplitView::layoutNavigationBar()
{
    if (!navigationBar_)
        return;
    const QList<QWidget*> panes = allPanes();
    int top = 0;
    if (panes.size() == 2) {
        if (isFirstPaneCollapsed())
            top = panes.last()->geometry().top() + 1 - FlowNavigationBar::barHeight;
        else
            top = panes.first()->geometry().bottom() + 1 - 1;
    }
    navigationBar_->setGeometry(0, top, width(), FlowNavigationBar::barHeight);
    navigationBar_->raise();
}

QSplitterHandle* FlowsSplitView::createHandle()
{
    auto* handle = new FlowsSplitHandle(orientation(), this);
    connect(handle, &FlowsSplitHandle::doubleClicked, this, &FlowsSplitView::dividerDoubleClicked);
    handle->installEventFilter(this);
    return handle;
}

void FlowsSplitView::childEvent(QChildEvent* event)
{
    // The bar is a child but never a pane.
    if (navigationBar_ && event->child() == navigationBar_) {
        QFrame::childEvent(event); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    PanesView::childEvent(event);
}

void FlowsSplitView::resizeEvent(QResizeEvent* event)
{
    PanesView::resizeEvent(event);
    layoutNavigationBar();
}

bool FlowsSplitView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        layoutNavigationBar();
        break;
    default:
        break;
    }
    return PanesView::eventFilter(watched, event);
}

// MARK: - Controller

FlowsSplitViewController::FlowsSplitViewController(QWidget* parent)
    : QWidget(parent), splitView_(new FlowsSplitView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    connect(splitView_, &FlowsSplitView::dividerDoubleClicked, this, &FlowsSplitViewController::toggleListPane);
}

void FlowsSplitViewController::addListPane(QWidget* list, int minimumThickness)
{
    listMinimumThickness_ = minimumThickness;
    list->setMinimumHeight(minimumThickness);
    splitView_->insertWidget(0, list);
    splitView_->setCollapsible(splitView_->indexOf(list), true);
    updateNavigationBarLayout();
}

void FlowsSplitViewController::addDetailPane(QWidget* detail, int minimumThickness)
{
    detail->setMinimumHeight(minimumThickness);
    splitView_->addWidget(detail);
    splitView_->setCollapsible(splitView_->indexOf(detail), true);
    updateNavigationBarLayout();
}

void FlowsSplitViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!hasCompletedInitialAppearance_) {
        hasCompletedInitialAppearance_ = true;
        updateNavigationBarLayout();
        // Left to the panes' size hints, the inspector got a sliver. Once
        // the window's layout has given the split its height.
        QTimer::singleShot(0, this, [this] { splitEvenlyUnlessRestored(); });
    }
}

void FlowsSplitViewController::splitEvenlyUnlessRestored()
{
    const bool restoredSavedLayout = splitViewAutosaveName(*splitView_) == QLatin1String(autosaveName)
                                     && platform::UserDefaults::standard().object(QString::fromLatin1(autosaveName));
    if (restoredSavedLayout || !splitView_->areAllPanesVisible() || splitView_->usableHeight() <= 0)
        return;
    splitView_->setDividerPosition(splitView_->usableHeight() / 2);
}

void FlowsSplitViewController::updateNavigationBarLayout()
{
    if (splitView_->allPanes().size() != 2)
        return;
    splitView_->layoutNavigationBar();
}

void FlowsSplitViewController::toggleListPane()
{
    const int usable = splitView_->usableHeight();
    double position = 0;
    if (splitView_->areAllPanesVisible()) {
        dividerPositionRatioBeforeCollapse_ = usable > 0 ? double(splitView_->dividerPosition()) / usable : 0;
        collapsedByDoubleClick_ = true;
        position = 0;
    } else if (collapsedByDoubleClick_) {
        collapsedByDoubleClick_ = false;
        position = std::max(double(listMinimumThickness_), usable * dividerPositionRatioBeforeCollapse_);
    } else {
        position = usable * 0.5;
    }
    splitView_->setDividerPosition(int(std::floor(position)));
}

std::optional<double> FlowsSplitViewController::currentRatio() const
{
    const int usable = splitView_->height() - splitView_->handleWidth();
    if (splitView_->isFirstPaneCollapsed() || splitView_->isLastPaneCollapsed() || usable <= 0
        || splitView_->count() == 0)
        return std::nullopt;
    return double(splitView_->dividerPosition()) / usable;
}

void FlowsSplitViewController::setLayoutAutosaveEnabled(bool enabled)
{
    const QString name = splitViewAutosaveName(*splitView_);
    bool restored = false;
    if (enabled) {
        if (name == QLatin1String(autosaveName))
            return;
        restored = hasRestoredInitialAutosavedLayout_;
    } else if (name.isEmpty()) {
        return;
    }
    const bool firstCollapsed = splitView_->isFirstPaneCollapsed();
    const bool lastCollapsed = splitView_->isLastPaneCollapsed();
    const std::optional<double> ratio = currentRatio();
    if (!enabled)
        dividerPositionRatioBeforeAutosavingDisabled_ = ratio;
    std::optional<double> ratioToApply;
    if (enabled && restored)
        ratioToApply = dividerPositionRatioBeforeAutosavingDisabled_ ? dividerPositionRatioBeforeAutosavingDisabled_
                                                                     : ratio;

    setSplitViewAutosaveName(*splitView_, enabled ? QString::fromLatin1(autosaveName) : QString());
    if (!enabled)
        return;

    const int usable = splitView_->height() - splitView_->handleWidth();
    if (!restored) {
        hasRestoredInitialAutosavedLayout_ = true;
        if (splitView_->isFirstPaneCollapsed() || splitView_->isLastPaneCollapsed())
            splitView_->setDividerPosition(int(usable * 0.5));
        updateNavigationBarLayout();
        return;
    }
    if (firstCollapsed)
        splitView_->setDividerPosition(0);
    else if (lastCollapsed)
        splitView_->setDividerPosition(usable);
    else if (ratioToApply)
        splitView_->setDividerPosition(int(*ratioToApply * usable));
    updateNavigationBarLayout();
    dividerPositionRatioBeforeAutosavingDisabled_.reset();
}

} // namespace vardun

#include "moc_FlowsSplitView.cpp"
