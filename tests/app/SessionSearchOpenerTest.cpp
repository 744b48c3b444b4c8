#include "foundation/widgets/SystemBeep.h"
#include "session_search/SessionSearchParameters.h"
#include "session_window/SessionSearchOpener.h"
#include "session_window/SessionWindowController.h"
#include "sessions/Session.h"
#include "tests/app/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace vardun {
namespace {

using SessionSearchOpenerTest = testing::ShellWindowTest;

TEST_F(SessionSearchOpenerTest, OneSearchWindowPerSessionWindowClosedWithIt)
{
    std::vector<std::pair<QUuid, QString>> detached;
    services.showDetachedInspector = [&](const std::shared_ptr<Flow>& flow, const QString& title, QObject*) {
        detached.emplace_back(flow->flowID(), title);
    };
    int beeps = 0;
    setSystemBeepForTesting([&] { ++beeps; });
    auto session = unsavedSession();
    auto* controller = open(session);
    auto& opener = controller->sessionSearch();
    EXPECT_EQ(opener.searchWindow(), nullptr); // made on first use

    opener.show();
    QPointer<SessionSearchWindowController> window = opener.searchWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Search in \"" + session->title() + "\"");
    opener.show();
    EXPECT_EQ(opener.searchWindow(), window.data());

    // All the session's flows, in order; the listed ones with Filtered Only.
    const auto all = opener.flowsForSessionSearch(false);
    ASSERT_EQ(all.size(), session->allFlows().size());
    EXPECT_EQ(all.front(), session->allFlows().front());

    const QUuid flowID = session->allFlows().front()->flowID();
    opener.revealSessionSearchFlow({flowID, std::nullopt, std::nullopt}, SessionSearchActivationDestination::newWindow,
                                   nullptr);
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0], std::make_pair(flowID, session->title()));
    opener.revealSessionSearchFlow({QUuid::createUuid(), std::nullopt, std::nullopt},
                                   SessionSearchActivationDestination::newWindow, nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(detached.size(), 1u);

    setSystemBeepForTesting({});
}

TEST_F(SessionSearchOpenerTest, TheSearchWindowClosesWithItsSessionWindow)
{
    auto* controller = open(sessionManager->newSession());
    controller->sessionSearch().show();
    QPointer<SessionSearchWindowController> window = controller->sessionSearch().searchWindow();
    ASSERT_TRUE(window && window->isVisible());
    window->close(); // only hidden: the next Search in Session shows it as it was
    EXPECT_EQ(controller->sessionSearch().searchWindow(), window.data());

    controller->window()->close();
    settle();
    EXPECT_FALSE(window);
}

} // namespace
} // namespace vardun
