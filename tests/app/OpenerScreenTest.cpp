// With two screens, the windows that open centred (Settings, Get Ready, the
// query-syntax help) open on the screen of the window they are opened from,
// by its keys and menus. This suite runs with two screens as the ctest entry
// app_tests.OnTwoScreens (tests/app/CMakeLists.txt); with one it skips.

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "search_bar/SearchBarQuerySyntaxWindow.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "status_center/StatusCenterController.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/support/Skips.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class OpenerScreenOnTwoScreens : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::screens().size() < 2)
            VARDUN_SKIP_BY_DESIGN() << "one screen: app_tests.OnTwoScreens runs this with two";
        ApplicationTest::SetUp();
        makeRecordingDelegate();
    }
    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }
};

TEST_F(OpenerScreenOnTwoScreens, SettingsGetReadyAndTheQueryHelpOpenOnTheOpenersScreen)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* other = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            other = screen;
    }
    ASSERT_NE(other, nullptr);
    SessionWindowController* session = delegate->sessionWindowManager().openNewSession(nullptr);
    QWidget* opener = session->window();
    opener->resize(800, 600);
    opener->move(other->availableGeometry().topLeft() + QPoint(40, 40));
    testing::activate(*opener);
    ASSERT_TRUE(testing::spinUntil([&] { return opener->screen() == other; }))
        << "the session window on the other screen";

    const struct {
        const char* window;
        QKeySequence key;           // pressed in the opener, else
        std::function<void()> open; // how it opens
        std::function<QWidget*()> shown;
    } cases[] = {
        {"Settings", QKeySequence(Qt::CTRL | Qt::Key_Comma), {}, [&] { return &appServices.settings().window(); }},
        {"Get Ready",
         {},
         [&] { delegate->commands().perform(QStringLiteral("showGetReady:"), nullptr); },
         [&] { return appServices.getReady().window(); }},
        {"the query-syntax help",
         {},
         [] { SearchBarQuerySyntaxWindowController::showHelp(); },
         [] { return static_cast<QWidget*>(SearchBarQuerySyntaxWindowController::shownController()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        testing::activate(*opener);
        if (c.open)
            c.open();
        else
            testing::press(c.key);
        QPointer<QWidget> shown = c.shown();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(testing::spinUntil([&] { return shown->isVisible(); }));
        EXPECT_EQ(shown->screen(), other) << "on " << shown->screen()->name().toStdString();
        EXPECT_TRUE(other->availableGeometry().contains(shown->geometry().center()));
        shown->close();
        settle();
    }
}

} // namespace
} // namespace vardun
