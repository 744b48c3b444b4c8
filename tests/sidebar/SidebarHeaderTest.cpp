#include "sidebar/SidebarHeader.h"

#include "core/flows/FlowEvent.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>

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

} // namespace
} // namespace vardun
