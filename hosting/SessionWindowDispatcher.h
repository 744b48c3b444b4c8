#pragma once

#include "hosting/SessionWindowHandlers.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace vardun {

class Session;

// Carries the commands that touch several parts of one session window (star,
// delete, clear, select a flow, pick an inspector): the session changes
// first, then each attached part follows. Parts not attached yet are
// skipped. Main thread only.
class SessionWindowDispatcher {
public:
    explicit SessionWindowDispatcher(std::shared_ptr<Session> session);

    const std::shared_ptr<Session>& session() const { return session_; }

    // The parts attach themselves; not owned (each detaches, with null,
    // before it goes).
    void setFlowListHandler(FlowListHandling* handler) { flowList_ = handler; }
    void setContentAreaHandler(ContentAreaHandling* handler) { contentArea_ = handler; }
    void setSearchBarHandler(SearchBarHandling* handler) { searchBar_ = handler; }
    void setSidebarHandler(SidebarHandling* handler) { sidebar_ = handler; }
    FlowListHandling* flowListHandler() const { return flowList_; }
    ContentAreaHandling* contentAreaHandler() const { return contentArea_; }
    SearchBarHandling* searchBarHandler() const { return searchBar_; }
    SidebarHandling* sidebarHandler() const { return sidebar_; }

    bool toggleStarred(const QSet<QUuid>& flowIDs);
    bool removeFlows(const QSet<QUuid>& flowIDs, bool movesSelection);
    bool isListVisible() const;
    void clearList();
    void clearSession();
    void clearSessionAndHosts();
    bool selectLastInList();
    void closeQuickFiltersPopover();
    bool canShowInspector(const QString& inspectorIdentifier) const;
    void selectFlow(const QUuid& flowID);

private:
    void refreshStarredItem();
    void emptyFlowList();

    std::shared_ptr<Session> session_;
    FlowListHandling* flowList_ = nullptr;       // Not owned.
    ContentAreaHandling* contentArea_ = nullptr; // Not owned.
    SearchBarHandling* searchBar_ = nullptr;     // Not owned.
    SidebarHandling* sidebar_ = nullptr;         // Not owned.
};

} // namespace vardun
