#include "ui_common/AppBoundedFloatingWindow.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QWindow>
#include <gtest/gtest.h>

namespace vardun {
namespace {

class FloatingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.setWindowTitle(QStringLiteral("owner"));
        owner.show();
        floating.setOwnerWindow(&owner);
        floating.show();
        QApplication::processEvents();
    }
    void applicationBecomes(Qt::ApplicationState state) { emit qApp->applicationStateChanged(state); }

    QWidget owner;
    AppBoundedFloatingWindow floating;
};

TEST(AppBoundedFloatingWindowTest, FloatsFromTheStart)
{
    AppBoundedFloatingWindow window;
    EXPECT_TRUE(window.isFloating());
    EXPECT_TRUE(window.isWindow());
}

TEST_F(FloatingFixture, AttachedWhileTheApplicationIsInactive)
{
    applicationBecomes(Qt::ApplicationInactive);
    EXPECT_TRUE(floating.isAttachedToOwner());
    EXPECT_FALSE(floating.isFloating());
    EXPECT_TRUE(floating.isVisible()); // changing the level kept it shown

    applicationBecomes(Qt::ApplicationActive);
    EXPECT_FALSE(floating.isAttachedToOwner());
    EXPECT_TRUE(floating.isFloating());
    EXPECT_TRUE(floating.isVisible());

    floating.hide(); // not shown: switching away leaves it alone
    applicationBecomes(Qt::ApplicationInactive);
    EXPECT_FALSE(floating.isAttachedToOwner());
    EXPECT_TRUE(floating.isFloating());
}

TEST_F(FloatingFixture, FollowsTheOwnerAwayAndBack)
{
    owner.showMinimized();
    EXPECT_FALSE(floating.isVisible());
    owner.showNormal();
    EXPECT_TRUE(floating.isVisible());

    owner.close();
    EXPECT_FALSE(floating.isVisible());
    // Back only once the owner becomes the active window again (the
    // offscreen platform activates every window it shows).
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&owner, &activate);
    EXPECT_TRUE(floating.isVisible());
}

TEST_F(FloatingFixture, StaysHiddenWhenItWasNotShown)
{
    floating.hide();
    owner.showMinimized();
    owner.showNormal();
    EXPECT_FALSE(floating.isVisible());
}

TEST_F(FloatingFixture, OnlyTheCurrentOwnerCounts)
{
    QWidget other;
    other.show();
    other.showMinimized();
    EXPECT_TRUE(floating.isVisible());

    floating.setOwnerWindow(&other);
    owner.showMinimized(); // the former owner
    EXPECT_TRUE(floating.isVisible());
    other.showNormal();
    other.close();
    EXPECT_FALSE(floating.isVisible());
}

TEST_F(FloatingFixture, BecomingActiveItselfEndsTheWaitForTheOwner)
{
    owner.close();
    floating.show();
    QApplication::setActiveWindow(&floating);
    ASSERT_TRUE(floating.isActiveWindow());
    floating.hide();
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&owner, &activate);
    EXPECT_FALSE(floating.isVisible());
}

} // namespace
} // namespace vardun
