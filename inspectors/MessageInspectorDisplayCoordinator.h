#pragma once

// Which tabs a message inspector shows, which one is selected and which
// must be inspected (again): an event and the current message's tab list
// and resource type in, display operations and tabs to reset out. The
// message inspector carries the operations out. Main thread only.

#include "core/flows/ResourceType.h"
#include "inspectors/InspectorIdentifier.h"

#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace vardun {

class MessageInspectorSelectionState;

struct MessageInspectorDisplayEvent {
    enum class Kind { resourceTypeChanged, userSelected, messageChanged, messageBecameAvailable, bodyBecameAvailable };
    Kind kind;
    // The preferred tab of resourceTypeChanged (may be none), the pick of
    // userSelected; none otherwise.
    std::optional<InspectorIdentifier> inspector;

    static MessageInspectorDisplayEvent resourceTypeChanged(std::optional<InspectorIdentifier> preferred)
    {
        return {Kind::resourceTypeChanged, std::move(preferred)};
    }
    static MessageInspectorDisplayEvent userSelected(InspectorIdentifier picked)
    {
        return {Kind::userSelected, std::move(picked)};
    }
    static MessageInspectorDisplayEvent messageChanged() { return {Kind::messageChanged, std::nullopt}; }
    static MessageInspectorDisplayEvent messageBecameAvailable()
    {
        return {Kind::messageBecameAvailable, std::nullopt};
    }
    static MessageInspectorDisplayEvent bodyBecameAvailable() { return {Kind::bodyBecameAvailable, std::nullopt}; }
};

struct MessageInspectorDisplayOperation {
    enum class Kind { setNavigationItems, displayInspector };
    Kind kind;
    QList<NavigationItem> navigationItems; // setNavigationItems only
    // The selected tab (setNavigationItems) or the tab to show.
    InspectorIdentifier inspector;
    bool forceInspection = false; // displayInspector only

    static MessageInspectorDisplayOperation setNavigationItems(QList<NavigationItem> items,
                                                               InspectorIdentifier selected)
    {
        return {Kind::setNavigationItems, std::move(items), std::move(selected), false};
    }
    static MessageInspectorDisplayOperation displayInspector(InspectorIdentifier inspector, bool forceInspection)
    {
        return {Kind::displayInspector, {}, std::move(inspector), forceInspection};
    }
};

class MessageInspectorDisplayCoordinator {
public:
    struct Answer {
        std::vector<MessageInspectorDisplayOperation> operations;
        QSet<InspectorIdentifier> inspectorsToReset;
    };

    // The window's memory for this message kind; not owned, outlives this.
    explicit MessageInspectorDisplayCoordinator(MessageInspectorSelectionState& inspectorSelection)
        : inspectorSelection_(inspectorSelection)
    {
    }

    std::optional<InspectorIdentifier> selectedInspector;
    // The tabs that have been given the current message.
    QSet<InspectorIdentifier> activeInspectors;

    // None: nothing to do. `items` is never empty.
    std::optional<Answer> operations(const MessageInspectorDisplayEvent& event, const QList<NavigationItem>& items,
                                     std::optional<ResourceType> resourceType);

    // The remembered tab the items offer, else the first item's.
    InspectorIdentifier initialInspector(const QList<NavigationItem>& items,
                                         std::optional<ResourceType> resourceType) const;

    MessageInspectorSelectionState& inspectorSelection() const { return inspectorSelection_; }

private:
    MessageInspectorSelectionState& inspectorSelection_;
};

} // namespace vardun
