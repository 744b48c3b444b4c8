#include "system_proxy_hud/SystemProxyHUD.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace vardun {
namespace {

SystemProxyHUDScreens oneScreen()
{
    SystemProxyHUDScreens screens;
    screens.primaryScreen = QRect(0, 0, 1000, 800);
    return screens;
}

struct HUDPresenterTest : ::testing::Test {
    HUDPresenterTest() { presenter.screens = oneScreen; }
    SystemProxyHUDPresenter presenter;
};

TEST_F(HUDPresenterTest, ShowsFadesOutAndHides)
{
    EXPECT_EQ(presenter.panel(), nullptr);
    presenter.present(true);
    SystemProxyHUDView* panel = presenter.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->title(), QStringLiteral("System Proxy On"));
    EXPECT_EQ(panel->size(), QSize(180, 180));
    EXPECT_EQ(panel->pos(), QPoint(410, 550));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(presenter.isDismissalPending());

    presenter.finishFade();
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    presenter.dismissNow();
    EXPECT_TRUE(presenter.isFadingOut());
    EXPECT_TRUE(panel->isVisible());
    presenter.finishFade();
    EXPECT_FALSE(panel->isVisible());

    // The same panel comes back at the next presentation.
    presenter.present(false);
    EXPECT_EQ(presenter.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->title(), QStringLiteral("System Proxy Off"));
}

TEST_F(HUDPresenterTest, ThePanelGoesWhenTheApplicationQuits)
{
    presenter.present(true);
    QPointer<SystemProxyHUDView> panel = presenter.panel();
    ASSERT_FALSE(panel.isNull());
    // exec() sends aboutToQuit once its loop ends.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_FALSE(presenter.isDismissalPending());
    presenter.finishFade(); // no fade left to touch
}

TEST_F(HUDPresenterTest, ASecondChangeWhileShownSwitchesAtOnce)
{
    presenter.present(true);
    presenter.finishFade();
    const quint64 first = presenter.presentationID();
    presenter.present(false);
    EXPECT_NE(presenter.presentationID(), first);
    EXPECT_EQ(presenter.panel()->title(), QStringLiteral("System Proxy Off"));
    // No second fade-in: full opacity at once.
    EXPECT_DOUBLE_EQ(presenter.panel()->windowOpacity(), 1.0);
    EXPECT_FALSE(presenter.isFadingOut());
    EXPECT_TRUE(presenter.isDismissalPending());
}

TEST_F(HUDPresenterTest, APresentationDuringTheFadeOutKeepsThePanelUp)
{
    presenter.present(true);
    presenter.finishFade();
    presenter.dismissNow();
    ASSERT_TRUE(presenter.isFadingOut());
    presenter.present(false);
    EXPECT_FALSE(presenter.isFadingOut());
    EXPECT_DOUBLE_EQ(presenter.panel()->windowOpacity(), 1.0);
    presenter.finishFade();
    EXPECT_TRUE(presenter.panel()->isVisible());
    EXPECT_TRUE(presenter.isDismissalPending());
    // Only the newest presentation's own dismissal hides it.
    presenter.dismissNow();
    presenter.finishFade();
    EXPECT_FALSE(presenter.panel()->isVisible());
}

TEST(SystemProxyHUDOriginTest, ChoosesTheScreenAndStaysInside)
{
    const QSize size(180, 180);
    struct Case {
        const char* name;
        SystemProxyHUDScreens screens;
        QPoint origin;
    };
    SystemProxyHUDScreens all;
    all.keyWindowScreen = QRect(1000, 0, 1000, 800);
    all.mainWindowScreen = QRect(2000, 0, 1000, 800);
    all.primaryScreen = QRect(0, 0, 1000, 800);
    SystemProxyHUDScreens background = all;
    background.keyWindowScreen.reset();
    background.mainWindowScreen.reset();
    SystemProxyHUDScreens mouseOnly;
    mouseOnly.mouseScreen = QRect(0, 30, 600, 400);
    SystemProxyHUDScreens narrow;
    narrow.primaryScreen = QRect(0, 0, 150, 800);
    SystemProxyHUDScreens low;
    low.primaryScreen = QRect(0, 100, 1000, 120);
    const std::vector<Case> cases = {
        {"key window's screen", all, {1410, 550}},
        {"in the background: the primary screen", background, {410, 550}},
        {"only the pointer's screen: the bottom edge stays inside", mouseOnly, {210, 250}},
        // The right edge meets the area's right edge.
        {"narrower than the panel", narrow, {-30, 550}},
        // Lower than the panel: its top stays inside.
        {"lower than the panel", low, {410, 100}},
        {"no screen", {}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemProxyHUDOrigin(size, c.screens), c.origin) << c.name;
}

} // namespace
} // namespace vardun
