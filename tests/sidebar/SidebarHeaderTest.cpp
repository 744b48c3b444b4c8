#include "sidebar/SidebarHeader.h"

#include "core/flows/FlowEvent.h"
#include "core/services/HTTPProxyState.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QLabel>

#include <stdexcept>

namespace vardun {
namespace {

class SidebarHeaderTest : public testing::SettingsTest {
protected:
    PassthroughSubject<FlowEvent> events;
    testing::ManualScheduler scheduler;
};

TEST_F(SidebarHeaderTest, TheIndicatorShowsWhileTheSessionIsTheActiveOne)
{
    SessionManager manager(events.publisher(), scheduler);
    auto first = manager.newSession();
    SidebarHeader header(first);
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("Session 1"));
    EXPECT_TRUE(header.indicator()->isHidden()) << "no manager: no indicator";

    header.setSessionManager(manager);
    EXPECT_FALSE(header.indicator()->isHidden());
    EXPECT_TRUE(header.indicator()->isRecording());

    first->setRecording(false);
    EXPECT_FALSE(header.indicator()->isRecording());
    EXPECT_FALSE(header.indicator()->isHidden()) << "active, not recording: a gray dot";

    manager.newSession();
    EXPECT_TRUE(header.indicator()->isHidden());
    manager.activateSession(first);
    EXPECT_FALSE(header.indicator()->isHidden());
}

// Red only while the session records and the proxy runs: a listener that
// failed to start, or was stopped, captures nothing.
TEST_F(SidebarHeaderTest, TheDotIsRedOnlyWhileTheProxyRuns)
{
    SessionManager manager(events.publisher(), scheduler);
    auto session = manager.newSession();
    SidebarHeader header(session);
    header.setSessionManager(manager);
    PassthroughSubject<HTTPProxyState> changes;
    const auto failed = HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("port taken")));
    header.followListener(failed, changes.publisher());
    EXPECT_TRUE(session->isRecording());
    EXPECT_FALSE(header.indicator()->isRecording()) << "the start failed";
    const struct {
        HTTPProxyState state;
        bool recording;
        bool red;
    } cases[] = {
        {HTTPProxyState::running(8080), true, true}, {HTTPProxyState::running(8080), false, false},
        {HTTPProxyState::stopped(), true, false},    {failed, true, false},
        {HTTPProxyState::running(8081), true, true},
    };
    for (const auto& c : cases) {
        session->setRecording(c.recording);
        changes.send(c.state);
        QCoreApplication::processEvents();
        EXPECT_EQ(header.indicator()->isRecording(), c.red) << int(c.state.kind()) << " recording " << c.recording;
        EXPECT_FALSE(header.indicator()->isHidden());
    }
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST_F(SidebarHeaderTest, AnInactiveWindowsHeaderIsDrawnAtHalfOpacity)
{
    SessionManager manager(events.publisher(), scheduler);
    QWidget window;
    auto* header = new SidebarHeader(manager.newSession(), &window);
    const auto opacity = [header] {
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(header->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_EQ(opacity(), 1.0) << "in no window yet";
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(opacity(), 0.5);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(opacity(), 1.0) << "made active: drawn whole again";
}

} // namespace
} // namespace vardun
