#include "session_window/WindowSplitViewController.h"

#include "sessions/Session.h"
#include "session_window/FlowsSplitView.h"
#include "session_window/InfoBarController.h"
#include "session_window/SessionContentTabViewController.h"
#include "sidebar/SidebarController.h"
#include "ui_common/SplitViewAutosave.h"
#include "ui_common/WindowSplitView.h"

#include <QAction>
#include <QVBoxLayout>

namespace vardun {

namespace {
const QString kAutosaveName = QStringLiteral("SessionWindowSplitView");
constexpr int kSidebar = 0;
constexpr int kInfoBar = 2;
} // namespace

WindowSplitViewController::WindowSplitViewController(std::shared_ptr<Session> session,
                                                     SessionWindowDispatcher& dispatcher,
                                                     FlowsPaneComponents components, WindowServices filterEditors,
                                                     QWidget* parent, InfoBarPageStates::PageFactory infoBarPages)
    : QWidget(parent)
    , session_(std::move(session))
    , splitView_(new LegacyWindowSplitView(Qt::Horizontal, this))
    , sidebar_(new SidebarController(session_, SidebarServices {std::move(filterEditors), nullptr, nullptr, {}}, this))
    , content_(new SessionContentTabViewController(session_, &dispatcher, std::move(components)))
    , infoBar_(new InfoBarController(session_, std::move(infoBarPages)))
{
    sidebar_->attach(dispatcher);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    splitView_->setChildrenCollapsible(true);
    sidebar_->setMinimumWidth(kSidebarMinimum);
    sidebar_->setMaximumWidth(kSidebarMaximum);
    content_->setMinimumWidth(kContentMinimum);
    infoBar_->setMinimumWidth(kInfoBarMinimum);
    infoBar_->setMaximumWidth(kInfoBarMaximum);
    splitView_->addWidget(sidebar_);
    splitView_->addWidget(content_);
    splitView_->addWidget(infoBar_);
    splitView_->setCollapsible(1, false);
    splitView_->setStretchFactor(1, 1);
    splitView_->setSizes({kSidebarMinimum, 800, 280});

    contentTabSubscription_ = content_->selectedContentTabSubject().publisher().removeDuplicates().sink(
        [this](const SessionContentTab& tab) { infoBar_->setSelectedContentTab(tab); });
}

WindowSplitViewController::~WindowSplitViewController() = default;

QWidget* WindowSplitViewController::sidebarPane() const
{
    return sidebar_;
}

void WindowSplitViewController::setCollapsed(int pane, bool collapsed)
{
    QList<int> sizes = splitView_->sizes();
    if (pane < 0 || pane >= sizes.size())
        return;
    if (collapsed) {
        sizes[1] += sizes[pane];
        sizes[pane] = 0;
    } else if (sizes[pane] == 0) {
        const int thickness = pane == kSidebar ? kSidebarMinimum : 280;
        sizes[pane] = thickness;
        sizes[1] = std::max(kContentMinimum, sizes[1] - thickness);
    }
    splitView_->widget(pane)->setVisible(!collapsed);
    splitView_->setSizes(sizes);
}

bool WindowSplitViewController::isSidebarCollapsed() const
{
    return isSubviewCollapsed(*splitView_, sidebar_);
}

bool WindowSplitViewController::isInfoBarCollapsed() const
{
    return isSubviewCollapsed(*splitView_, infoBar_);
}

void WindowSplitViewController::revealSidebar()
{
    if (isSidebarCollapsed())
        setCollapsed(kSidebar, false);
}

void WindowSplitViewController::toggleSidebar()
{
    setCollapsed(kSidebar, !isSidebarCollapsed());
}

void WindowSplitViewController::toggleInfoBar()
{
    setCollapsed(kInfoBar, !isInfoBarCollapsed());
}

void WindowSplitViewController::toggleInspector(QObject*)
{
    toggleInfoBar();
}

bool WindowSplitViewController::validateUserInterfaceItem(const QString& selector, QAction* item) const
{
    if (selector == QLatin1String("toggleInspector:") && item) {
        // Split views title their inspector toggle so; this one is the
        // dashboard to the user.
        QString title = isInfoBarCollapsed() ? QStringLiteral("Show Inspector") : QStringLiteral("Hide Inspector");
        item->setText(title.replace(QStringLiteral("Inspector"), QStringLiteral("Dashboard")));
    }
    return true;
}

void WindowSplitViewController::setLayoutAutosaveEnabled(bool enabled)
{
    if (enabled != autosaving_) {
        const bool restore = enabled && hasRestoredInitialAutosavedLayout_;
        const QList<int> shown = splitView_->sizes();
        const bool sidebarCollapsed = isSidebarCollapsed();
        const bool infoBarCollapsed = isInfoBarCollapsed();
        setSplitViewAutosaveName(*splitView_, enabled ? kAutosaveName : QString());
        autosaving_ = enabled;
        if (restore) {
            // Keep what this window shows rather than the saved layout.
            splitView_->setSizes(shown);
            sidebar_->setVisible(!sidebarCollapsed);
            infoBar_->setVisible(!infoBarCollapsed);
        } else if (enabled) {
            hasRestoredInitialAutosavedLayout_ = true;
        }
    }
    if (auto* flows = content_->flowsViewController(); flows && flows->splitViewController())
        flows->splitViewController()->setLayoutAutosaveEnabled(enabled);
}

} // namespace vardun

#include "moc_WindowSplitViewController.cpp"
