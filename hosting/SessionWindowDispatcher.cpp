#include "hosting/SessionWindowDispatcher.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"

#include <algorithm>

namespace vardun {

SessionWindowDispatcher::SessionWindowDispatcher(std::shared_ptr<Session> session) : session_(std::move(session)) {}

void SessionWindowDispatcher::refreshStarredItem()
{
    if (!sidebar_ || !sidebar_->isViewLoaded())
        return;
    sidebar_->rebuildStarredHosts(session_->allFlows());
    sidebar_->reloadStarredItem();
}

void SessionWindowDispatcher::emptyFlowList()
{
    if (flowList_)
        flowList_->clearList();
}

bool SessionWindowDispatcher::toggleStarred(const QSet<QUuid>& flowIDs)
{
    const auto flows = session_->flows(flowIDs);
    if (flows.empty())
        return false;
    const bool allStarred = std::all_of(flows.begin(), flows.end(), [](const auto& flow) { return flow->isStarred(); });
    for (const auto& flow : flows)
        flow->setStarred(!allStarred);
    refreshStarredItem();
    if (!allStarred)
        return true;
    // Unstarred flows leave a starred-only view without the selection
    // moving on to a neighbour.
    if (sidebar_ && flowList_) {
        const auto entries = sidebar_->selectedEntries();
        const bool starredOnly = !entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](auto kind) {
            return kind == SidebarHandling::EntryKind::starred || kind == SidebarHandling::EntryKind::starredHost;
        });
        if (starredOnly)
            flowList_->adjustSelectionAfterRemoving(flowIDs, FlowListHandling::SelectionMove::none);
    }
    return true;
}

bool SessionWindowDispatcher::removeFlows(const QSet<QUuid>& flowIDs, bool movesSelection)
{
    if (flowIDs.isEmpty())
        return false;
    session_->removeFlows(flowIDs);
    if (flowList_)
        flowList_->adjustSelectionAfterRemoving(flowIDs, movesSelection ? FlowListHandling::SelectionMove::forward
                                                                        : FlowListHandling::SelectionMove::backward);
    refreshStarredItem();
    return true;
}

bool SessionWindowDispatcher::isListVisible() const
{
    return !contentArea_ || contentArea_->isFlowListPaneVisible();
}

void SessionWindowDispatcher::clearList()
{
    if (!flowList_)
        return;
    const QList<QUuid> displayed = flowList_->displayedFlowIDs();
    if (displayed.isEmpty())
        return;
    if (static_cast<size_t>(displayed.size()) == session_->allFlows().size()) {
        clearSession();
        return;
    }
    session_->removeFlows(QSet<QUuid>(displayed.begin(), displayed.end()));
    emptyFlowList();
    refreshStarredItem();
}

void SessionWindowDispatcher::clearSession()
{
    if (session_->allFlows().empty())
        return;
    session_->clear();
    emptyFlowList();
    refreshStarredItem();
}

void SessionWindowDispatcher::clearSessionAndHosts()
{
    if (!session_->allFlows().empty()) {
        session_->clear();
        emptyFlowList();
    }
    if (sidebar_ && sidebar_->isViewLoaded()) {
        sidebar_->advanceTrafficBatchGeneration();
        sidebar_->resetTrafficItems();
    }
}

bool SessionWindowDispatcher::selectLastInList()
{
    if (!flowList_)
        return false;
    const QList<QUuid> displayed = flowList_->displayedFlowIDs();
    if (displayed.isEmpty())
        return false;
    if (contentArea_)
        contentArea_->selectContentTab(SessionContentTab::flows);
    return flowList_->selectFlow(displayed.last());
}

void SessionWindowDispatcher::closeQuickFiltersPopover()
{
    if (searchBar_ && searchBar_->isQuickFiltersPopoverShown())
        searchBar_->closeQuickFiltersPopover();
}

bool SessionWindowDispatcher::canShowInspector(const QString& inspectorIdentifier) const
{
    if (!contentArea_ || contentArea_->selectedContentTab() != SessionContentTab::flows)
        return false;
    return contentArea_->offersInspector(inspectorIdentifier);
}

void SessionWindowDispatcher::selectFlow(const QUuid& flowID)
{
    if (contentArea_)
        contentArea_->selectContentTab(SessionContentTab::flows);
    if (flowList_ && flowList_->selectFlow(flowID))
        return;
    auto flow = session_->flow(flowID);
    if (!flow)
        return;
    if (flowList_)
        flowList_->deselectAll();
    // The inspectors show it although the list does not.
    session_->selectedFlows().send({flow});
}

} // namespace vardun
