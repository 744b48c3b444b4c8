#pragma once

#include "hosting/SessionWindowDefinitions.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace vardun {

class Flow;

// What the session window's dispatcher asks of the four parts of a window.
// Each part attaches itself to its window's dispatcher once shown.

// The flow list.
class FlowListHandling {
public:
    enum class SelectionMove { forward, backward, none };

    virtual ~FlowListHandling() = default;
    // The flows the list shows, in display order.
    virtual QList<QUuid> displayedFlowIDs() const = 0;
    virtual std::vector<std::shared_ptr<Flow>> displayedFlows() const = 0;
    // False when the flow is not in the list.
    virtual bool selectFlow(const QUuid& flowID) = 0;
    virtual void adjustSelectionAfterRemoving(const QSet<QUuid>& flowIDs, SelectionMove move) = 0;
    // Empties the list, scrolled back to its beginning.
    virtual void clearList() = 0;
    virtual void deselectAll() = 0;
};

// The content area: its tabs and the flows pane's inspectors.
class ContentAreaHandling {
public:
    virtual ~ContentAreaHandling() = default;
    virtual SessionContentTab selectedContentTab() const = 0;
    virtual void selectContentTab(SessionContentTab tab) = 0;
    // Whether the flows pane offers the inspector with that identifier.
    virtual bool offersInspector(const QString& inspectorIdentifier) const = 0;
    // Whether the flows pane's list is shown (not collapsed).
    virtual bool isFlowListPaneVisible() const = 0;
};

// The search bar.
class SearchBarHandling {
public:
    virtual ~SearchBarHandling() = default;
    virtual bool isQuickFiltersPopoverShown() const = 0;
    virtual void closeQuickFiltersPopover() = 0;
};

// The sidebar.
class SidebarHandling {
public:
    // What a selected sidebar entry is, as far as the dispatcher cares.
    enum class EntryKind { starred, starredHost, other };

    virtual ~SidebarHandling() = default;
    virtual bool isViewLoaded() const = 0;
    virtual void rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>& flows) = 0;
    virtual void reloadStarredItem() = 0;
    virtual void resetTrafficItems() = 0;
    // Raised so that a batch of flows collected before a reset is dropped.
    virtual void advanceTrafficBatchGeneration() = 0;
    virtual QList<EntryKind> selectedEntries() const = 0;
};

} // namespace vardun
