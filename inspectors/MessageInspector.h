#pragma once

// The tabbed view of one message of the inspected flow: the tab strip on
// top, below it the selected tab, made through the registry the first time
// it is shown and kept for the inspector's life. Waits for a response that
// has not arrived and for a body that is not complete, and offers the
// category menu ("Export", "View as"). The request and response inspectors
// say which message, which tabs and which names. Main thread only.

#include "core/flows/ResourceType.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/InspectorIdentifier.h"
#include "inspectors/MessageInspectorDisplayCoordinator.h"
#include "hosting/InspectorHosting.h"
#include "ui_common/NavigationControlBar.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QMenu;
class QStackedWidget;
QT_END_NAMESPACE

namespace vardun {

class Flow;
class InspectorStates;
class Message;
class MessageInspection;
class MessageInspectorSelectionState;
class MessageNavigationBarController;

class MessageInspector : public QWidget, public PrimaryInspection, public NavigationControlControllerDelegate {
    Q_OBJECT

public:
    MessageInspector(const PrimaryInspectionContext& context, InspectorStates& inspectorStates,
                     MessageInspectorLayoutMode layoutMode, QWidget* parent = nullptr);
    ~MessageInspector() override;

    // PrimaryInspection. A flow is shown until reset(); an empty list shows
    // no flow, several show the first.
    QWidget* view() override { return this; }
    void reset() override;
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;
    // From the headers or cookies to the body's natural tab, as if the
    // user had picked it.
    void revealBody() override;

    // The user picked a tab: remembered for the message's tab type, then shown.
    void navigationControlControllerDidSelect(NavigationControlController& controller,
                                              const NavigationItem& item) override;

    // "Request" or "Response".
    virtual QString messageName() const = 0;
    // The tabs while there is no message.
    virtual QList<NavigationItem> defaultNavigationItems() const = 0;
    virtual QList<NavigationItem> navigationItems(const Message& message) const = 0;
    virtual MessageInspectorSelectionState& inspectorSelection() const = 0;
    virtual QList<ResourceType> viewAsResourceTypes(const Message& message) const = 0;
    // The natural tab of a resource type.
    virtual InspectorIdentifier preferredInspector(ResourceType resourceType) const = 0;
    virtual MessageInspectionContext inspectionContext(const InspectorIdentifier& identifier) const = 0;
    // This side's message of the flow; none until it exists.
    virtual std::shared_ptr<Message> message(const Flow& flow) const = 0;
    // Delivers the message once it exists; none when it always does.
    virtual std::optional<Publisher<std::shared_ptr<Message>>> messagePublisher(const Flow& flow) const;

    MessageNavigationBarController* navigationBarController() const { return navigationBarController_; }
    QStackedWidget* tabView() const { return tabView_; }
    MessageInspectorDisplayCoordinator& displayCoordinator();
    const std::shared_ptr<Flow>& flow() const { return flow_; }
    const PrimaryInspectionContext& topLevelContext() const { return topLevelContext_; }
    MessageInspectorLayoutMode messageLayoutMode() const { return messageLayoutMode_; }
    InspectorStates& inspectorStates() const { return inspectorStates_; }

    // The raw value of the tab shown; empty before the first.
    QString selectedTabItemIdentifier() const;
    // The tab made for the identifier; none before it is first shown, or
    // when the registry has no class for it (an empty view stands in).
    MessageInspection* existingInspector(const InspectorIdentifier& identifier) const;
    // The accessory in the strip's accessory area; none when the tab has none.
    QWidget* accessoryView() const { return accessoryView_; }
    bool isWaitingForMessage() const { return messageAvailabilitySubscription_.has_value(); }
    bool isWaitingForBody() const { return messageBodyAvailabilitySubscription_.has_value(); }

    // The category menu for the shown message: "Export" ▸ "<name> Body"
    // (disabled for an empty body), then "View as" and one checkable item per
    // type, checked for the user's override. None without a message.
    std::unique_ptr<QMenu> makeCategoryMenu();
    // Pops the menu up under the category button; beeps without a message.
    void categoryButtonClicked();
    // Saves the body through a save panel on the window; beeps when the
    // inspector is not in a window.
    void exportBody(const std::shared_ptr<Message>& message);
    // "View as": the type becomes the message's override, or the override
    // goes when it was the type already; the tabs are rebuilt and those that
    // had the message reset. Beeps without a message.
    void viewAsResourceType(ResourceType type);

protected:
    // The tab for the identifier; the registry's by default.
    virtual std::unique_ptr<MessageInspection> makeTabInspector(const InspectorIdentifier& identifier,
                                                                const MessageInspectionContext& context) const;
    // Whether the tab may only be given a complete body; the registry's by default.
    virtual bool tabRequiresBody(const InspectorIdentifier& identifier) const;
    // Whether the strip offers the tab: by default when the registry has its
    // class, and Headers always (the first tab, which every list starts with).
    virtual bool offersTab(const InspectorIdentifier& identifier) const;

private:
    struct TabItem {
        InspectorIdentifier identifier;
        QWidget* view = nullptr; // In the tab view.
        std::unique_ptr<MessageInspection> inspection;
    };

    std::shared_ptr<Message> currentMessage() const;
    // The message's tab list (the default one without a message), less the
    // tabs not offered and a separator left at the end.
    QList<NavigationItem> currentNavigationItems() const;
    std::optional<ResourceType> currentResourceType() const;
    void updateDisplay(const MessageInspectorDisplayEvent& event);
    void displayInspector(const InspectorIdentifier& identifier, bool forceInspection);
    void resetInspectors(const QSet<InspectorIdentifier>& identifiers);
    void removeAccessoryView();
    void subscribeToMessageAvailability();
    void subscribeToBodyAvailability();
    TabItem* tabItem(const InspectorIdentifier& identifier);
    const TabItem* tabItem(const InspectorIdentifier& identifier) const;
    const TabItem* selectedTabItem() const;

    InspectorStates& inspectorStates_;
    PrimaryInspectionContext topLevelContext_;
    MessageInspectorLayoutMode messageLayoutMode_;
    MessageNavigationBarController* navigationBarController_;
    QStackedWidget* tabView_;
    std::vector<TabItem> tabItems_;
    QPointer<QWidget> accessoryView_;
    std::optional<AnyCancellable> messageAvailabilitySubscription_;
    std::optional<AnyCancellable> messageBodyAvailabilitySubscription_;
    std::unique_ptr<MessageInspectorDisplayCoordinator> displayCoordinator_;
    std::shared_ptr<Flow> flow_;
};

} // namespace vardun
