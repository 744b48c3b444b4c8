#pragma once

// The flows pane: the flow list on top, the flow navigation bar with one
// segment per inspector that fits the selection, and the flow detail below.
// Follows the session's selection, decides which segments the bar offers
// and which inspector shows, and remembers the user's choices for the
// window's life.

#include "foundation/utils/Cancellable.h"
#include "hosting/InspectorChoice.h"
#include "sessions/SharedFlowList.h"
#include "hosting/InspectorHosting.h"
#include "ui_common/NavigationControlBar.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class FlowDetailController;
class FlowNavigationBarController;
class FlowsSplitViewController;
class Session;

// The container of the flows area. Changes of its width (not of its height
// or position) while it is in a shown window are posted on the session
// window notification centre as "OSTFlowsContainerWidthDidChange", for its
// session window (SessionWindowNotificationCenter::windowOf): the search
// bar follows them.
class FlowsContainerView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// What the pane shows where the parts of other subsystems go: a null flow
// list shows an empty pane in its place, null inspector states show each
// inspector as its label.
struct FlowsPaneComponents {
    FlowListPane* flowList = nullptr; // The pane takes it over.
    std::shared_ptr<PrimaryInspectorFactory> inspectorStates;
};

class FlowsViewController final : public QWidget, public NavigationControlControllerDelegate {
    Q_OBJECT

public:
    static constexpr int minimumPaneThickness = 134;

    explicit FlowsViewController(std::shared_ptr<Session> session, FlowsPaneComponents components = {},
                                 QWidget* parent = nullptr);
    ~FlowsViewController() override;

    const std::shared_ptr<Session>& session() const { return session_; }
    FlowNavigationBarController* navigationBarController() const { return navigationBarController_; }
    // The flow list, or the empty pane standing in for it.
    QWidget* flowListView() const { return flowListView_; }
    FlowDetailController* flowDetailController() const { return flowDetailController_; }
    FlowsSplitViewController* splitViewController() const { return splitViewController_; }
    FlowsContainerView* containerView() const { return containerView_; }
    const SingleFlowInspectorSelectionState& singleFlowInspectorSelection() const { return selectionState_; }

    // Whether a current segment carries the inspector.
    bool offersInspector(const QString& inspectorIdentifier) const;
    // The user (or a command) chose an inspector: remembered when exactly
    // one flow is selected, then shown (none shows the placeholder).
    void didChooseInspector(const std::optional<QString>& inspectorIdentifier);

    void navigationControlControllerDidSelect(NavigationControlController& controller,
                                              const NavigationItem& item) override;

private:
    void selectionDidChange(const SharedFlowList& flows);
    void waitForResponse(const std::shared_ptr<Flow>& flow);
    void responseArrived(std::shared_ptr<Flow> flow);

    std::shared_ptr<Session> session_;
    FlowNavigationBarController* navigationBarController_;
    QWidget* flowListView_ = nullptr;
    FlowDetailController* flowDetailController_ = nullptr;
    FlowsSplitViewController* splitViewController_ = nullptr;
    FlowsContainerView* containerView_ = nullptr;
    SingleFlowInspectorSelectionState selectionState_;
    std::vector<AnyCancellable> controllerLifetimeSubscriptions_;
    AnyCancellable responseSubscriptionForSingleSelection_;
};

} // namespace vardun
