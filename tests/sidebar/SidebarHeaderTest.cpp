#include "sidebar/SidebarHeader.h"

#include "core/flows/FlowEvent.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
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
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(header, &change);
    EXPECT_EQ(opacity(), 0.5);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    EXPECT_EQ(opacity(), 1.0) << "made active: drawn whole again";
}

} // namespace
} // namespace vardun
