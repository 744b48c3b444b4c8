#pragma once

#include "hosting/InfoBarPages.h"

#include "foundation/utils/Cancellable.h"
#include "session_window/FlowsViewController.h"
#include "ui_common/WindowServices.h"

#include <QWidget>

#include <memory>

class QAction;

namespace vardun {

class InfoBarController;
class LegacyWindowSplitView;
class Session;
class SessionContentTabViewController;
class SessionWindowDispatcher;
class SidebarController;

// The content of a session window: the sidebar, the content tabs and the
// info bar side by side. The info bar follows the selected content tab.
class WindowSplitViewController final : public QWidget {
    Q_OBJECT

public:
    // `infoBarPages` makes the info bar's pages; without it the info bar
    // shows none. The sidebar's filter editors get `filterEditors`.
    WindowSplitViewController(std::shared_ptr<Session> session, SessionWindowDispatcher& dispatcher,
                              FlowsPaneComponents components, WindowServices filterEditors, QWidget* parent = nullptr,
                              InfoBarPageStates::PageFactory infoBarPages = {});
    ~WindowSplitViewController() override;

    LegacyWindowSplitView* splitView() const { return splitView_; }
    QWidget* sidebarPane() const;
    SidebarController* sidebarController() const { return sidebar_; }
    SessionContentTabViewController* contentTabViewController() const { return content_; }
    InfoBarController* infoBarController() const { return infoBar_; }

    bool isSidebarCollapsed() const;
    bool isInfoBarCollapsed() const;
    void revealSidebar();
    void toggleSidebar();
    void toggleInfoBar();

    // Keeps the pane layout under the shared name while on. The first
    // switch-on takes the saved layout; later ones keep what is shown.
    void setLayoutAutosaveEnabled(bool enabled);

    // Whether the menu item of `selector` is enabled; the info bar toggle
    // ("toggleInspector:") reads "Show Dashboard" or "Hide Dashboard".
    bool validateUserInterfaceItem(const QString& selector, QAction* item) const;

    static constexpr int kSidebarMinimum = 200;
    static constexpr int kSidebarMaximum = 600;
    static constexpr int kContentMinimum = 150;
    static constexpr int kInfoBarMinimum = 200;
    static constexpr int kInfoBarMaximum = 450;

public slots:
    // The menu's info bar toggle.
    void toggleInspector(QObject* sender);

private:
    void setCollapsed(int pane, bool collapsed);

    std::shared_ptr<Session> session_;
    LegacyWindowSplitView* splitView_;
    SidebarController* sidebar_;
    SessionContentTabViewController* content_;
    InfoBarController* infoBar_;
    AnyCancellable contentTabSubscription_;
    bool autosaving_ = false;
    bool hasRestoredInitialAutosavedLayout_ = false;
};

} // namespace vardun
