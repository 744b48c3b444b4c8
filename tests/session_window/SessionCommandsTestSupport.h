#pragma once

// The parts of a session window as fakes, alerts answered by the test, and a
// window over a session of a real session manager, for the commands and
// the toolbar.

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "foundation/alerts/Alert.h"
#include "core/flows/Flow.h"
#include "foundation/utils/Subject.h"
#include "session_window/SessionToolbar.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDispatcher.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <QMainWindow>

#include <deque>
#include <memory>
#include <vector>

namespace vardun::testing {

// Shows every flow of the session until cleared.
class FakeFlowList final : public FlowListHandling {
public:
    QList<QUuid> displayedFlowIDs() const override { return displayed; }
    std::vector<std::shared_ptr<Flow>> displayedFlows() const override { return {}; }
    bool selectFlow(const QUuid& id) override { return displayed.contains(id); }
    void adjustSelectionAfterRemoving(const QSet<QUuid>& ids, SelectionMove move) override
    {
        for (const QUuid& id : ids)
            displayed.removeAll(id);
        moves.push_back(move);
    }
    void clearList() override { displayed.clear(); }
    void deselectAll() override {}

    QList<QUuid> displayed;
    std::vector<SelectionMove> moves;
};

class FakeContentArea final : public ContentAreaHandling, public ContentAreaCommandHandling {
public:
    SessionContentTab selectedContentTab() const override { return tab.value(); }
    void selectContentTab(SessionContentTab t) override { tab.send(t); }
    bool offersInspector(const QString& id) const override { return offered.contains(id); }
    bool isFlowListPaneVisible() const override { return listVisible; }
    bool selectInspector(const QString& id) override
    {
        if (tab.value() != SessionContentTab::flows || !offered.contains(id))
            return false;
        selectedInspector = id;
        return true;
    }
    std::optional<QString> selectedInspectorIdentifier() const override
    {
        return selectedInspector.isEmpty() ? std::nullopt : std::optional(selectedInspector);
    }
    std::optional<QString> protocolInspectorIdentifier() const override
    {
        return protocolInspector.isEmpty() ? std::nullopt : std::optional(protocolInspector);
    }
    void toggleListPane() override { listVisible = !listVisible; }

    CurrentValueSubject<SessionContentTab> tab {SessionContentTab::flows};
    QStringList offered;
    QString selectedInspector;
    QString protocolInspector;
    bool listVisible = true;
};

class FakeSidebar final : public SidebarHandling, public SidebarCommandHandling {
public:
    bool isViewLoaded() const override { return true; }
    void rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>&) override {}
    void reloadStarredItem() override {}
    void resetTrafficItems() override { ++trafficResets; }
    void advanceTrafficBatchGeneration() override {}
    QList<EntryKind> selectedEntries() const override { return {}; }
    void newCustomFilter() override { ++newFilters; }

    int trafficResets = 0;
    int newFilters = 0;
};

class FakeSearchBar final : public SearchBarHandling, public SearchBarCommandHandling {
public:
    bool isQuickFiltersPopoverShown() const override { return popoverShown; }
    void closeQuickFiltersPopover() override { popoverShown = false; }
    void toggleQuickFiltersPopover() override { popoverShown = !popoverShown; }

    bool popoverShown = false;
};

// Sheets wait for answer().
class FakeSheets final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        return Alert::firstButtonReturn;
    }
    void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion) override
    {
        shown.push_back(alert);
        windows.push_back(window);
        pending.push_back(std::move(completion));
    }
    void answer(AlertResult result)
    {
        ASSERT_FALSE(pending.empty());
        auto completion = std::move(pending.front());
        pending.pop_front();
        completion(result);
    }

    std::vector<Alert> shown;
    std::vector<QObject*> windows;
    std::deque<std::function<void(AlertResult)>> pending;
};

inline constexpr AlertResult kClear {Alert::firstButtonReturn, false};
inline constexpr AlertResult kCancel {Alert::firstButtonReturn + 1, false};

// A window over the first session of a session manager (the active one),
// with every part attached and the application's services recorded.
class SessionCommandsTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        sessionManager = std::make_unique<SessionManager>(events.publisher(), scheduler);
        session = sessionManager->newSession();
        dispatcher = std::make_unique<SessionWindowDispatcher>(session);
        window = std::make_unique<QMainWindow>();
        SessionWindowCommandServices services;
        services.setRecordingEnabled = [this](bool on) { engineRecording.push_back(on); };
        services.keyboardModifiers = [this] { return modifiers; };
        services.beep = [this] { ++beeps; };
        commands = std::make_unique<SessionWindowCommands>(window.get(), *dispatcher, *sessionManager, sheets,
                                                           std::move(services));
    }
    void TearDown() override
    {
        commands.reset();
        window.reset();
        dispatcher.reset();
        session.reset();
        sessionManager.reset();
        SettingsTest::TearDown();
    }

    void attachAll()
    {
        dispatcher->setFlowListHandler(&list);
        dispatcher->setContentAreaHandler(&content);
        dispatcher->setSidebarHandler(&sidebar);
        dispatcher->setSearchBarHandler(&searchBar);
    }
    // Captured flows, shown in the list.
    QList<QUuid> addFlows(int count)
    {
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            auto flow = makeTestFlow().flow;
            session->appendFlow(flow);
            ids.append(flow->flowID());
        }
        list.displayed += ids;
        return ids;
    }
    // The window's toolbar, owned by the window.
    SessionToolbar* makeToolbar(QWidget* searchBarView = nullptr, std::function<void()> toggleSidebar = {})
    {
        return new SessionToolbar(*window, {*dispatcher,
                                            *sessionManager,
                                            *commands,
                                            content.tab.publisher(),
                                            searchBarView,
                                            std::move(toggleSidebar),
                                            {}});
    }
    void select(const QList<QUuid>& ids)
    {
        Session::FlowList flows;
        for (const QUuid& id : ids)
            flows.push_back(session->flow(id));
        session->selectedFlows().send(flows);
    }

    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    FakeSheets sheets;
    std::unique_ptr<SessionManager> sessionManager;
    std::shared_ptr<Session> session;
    std::unique_ptr<SessionWindowDispatcher> dispatcher;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<SessionWindowCommands> commands;
    FakeFlowList list;
    FakeContentArea content;
    FakeSidebar sidebar;
    FakeSearchBar searchBar;
    std::vector<bool> engineRecording;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int beeps = 0;
};

} // namespace vardun::testing
