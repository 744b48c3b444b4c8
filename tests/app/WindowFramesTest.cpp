// Every window that keeps a frame finds it again: moved and resized, closed,
// opened again (and opened by an owner made anew, where that is how the
// window comes back), it is where the user left it. The windows that share
// one frame among many open a second window where the first one was saved.

#include "core/flows/Flow.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "hosting/SessionWindowDefinitions.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/RulesWindowController.h"
#include "search_bar/SearchBarQuerySyntaxWindow.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/ui_common/SavedWindowFrame.h"
#include "ui_common/WindowFrameAutosave.h"
#include "ui_common/WindowServices.h"
#include "url_viewer/URLViewerController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vardun {
namespace {

class WindowFramesTest : public testing::ApplicationTest {
protected:
    WindowServices windowServices {alerts};
    std::optional<SettingsManager> settings;
    std::shared_ptr<Flow> flow = testing::makeTestFlow("GET http://frames.test/a HTTP/1.1\r\n\r\n").flow;
    std::shared_ptr<Flow> otherFlow = testing::makeTestFlow("GET http://frames.test/b HTTP/1.1\r\n\r\n").flow;

    void TearDown() override
    {
        settings.reset();
        settle();
        ApplicationTest::TearDown();
    }
};

using testing::described;

struct FramedWindow {
    const char* name;
    const char* frameName;
    // Opens (or brings forward) the window; answers it shown.
    std::function<QWidget*()> open;
    // Makes the window's owner anew, as a restart does; none where every
    // opening makes a new window already.
    std::function<void()> restart;
    // Opens a second window of the same frame while the first is open; none
    // where there is one window of its kind.
    std::function<QWidget*()> openAnother;
};

TEST_F(WindowFramesTest, EveryWindowThatKeepsAFrameIsFoundWhereItWasLeft)
{
    const FramedWindow windows[] = {
        {"settings",
         "SettingsWindow",
         [&]() -> QWidget* {
             if (!settings)
                 settings.emplace(SettingsWindowServices {alerts});
             settings->showSettings();
             return &settings->window();
         },
         [&] { settings.reset(); },
         {}},
        {"session window",
         SessionWindowIdentifier::frameAutosaveName,
         [&]() -> QWidget* {
             QWidget* window = delegate->sessionWindowManager().openNewSession(nullptr)->window();
             window->show();
             return window;
         },
         {},
         {}},
        {"rules window",
         RulesWindowController::kFrameAutosaveName,
         [&]() -> QWidget* {
             delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
             return RulesWindowController::current() ? RulesWindowController::current()->window() : nullptr;
         },
         {},
         {}},
        {"query syntax help",
         "SearchBarQuerySyntaxHelpWindow",
         [&]() -> QWidget* { return SearchBarQuerySyntaxWindowController::showHelp(); },
         {},
         {}},
        {"detached inspector",
         DetachedInspectorWindowController::frameAutosaveName,
         [&]() -> QWidget* { return DetachedInspectorWindowController::show(windowServices, flow, "Session 1"); },
         {},
         [&]() -> QWidget* { return DetachedInspectorWindowController::show(windowServices, otherFlow, "Session 1"); }},
        {"URL viewer",
         URLViewerController::frameAutosaveName,
         [&]() -> QWidget* {
             return URLViewerController::showManaged(windowServices, QStringLiteral("http://frames.test/a?b=1"),
                                                     std::nullopt, QUuid::createUuid());
         },
         {},
         [&]() -> QWidget* {
             return URLViewerController::showManaged(windowServices, QStringLiteral("http://frames.test/c"),
                                                     std::nullopt, QUuid::createUuid());
         }},
    };
    makeDelegate();
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    int step = 0;
    for (const FramedWindow& kind : windows) {
        SCOPED_TRACE(kind.name);
        ++step;
        const QString key = windowFrameDefaultsKey(QString::fromLatin1(kind.frameName));
        QPointer<QWidget> window = kind.open();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Somewhere the window would not be put by itself, in a size of its
        // own where the window can be resized (the settings window takes
        // its pane's size, which may still change as it shows).
        const bool resizable = window->minimumSize() != window->maximumSize();
        const QRect left(QPoint(screen.left() + 37 + 11 * step, screen.top() + 53 + 7 * step),
                         QSize(700 + 9 * step, 520 + 5 * step));
        const auto isWhereLeft = [&](const QRect& shown) {
            return resizable ? shown == left : shown.topLeft() == left.topLeft();
        };
        if (resizable)
            window->setGeometry(left);
        else
            window->move(left.topLeft() - (window->geometry().topLeft() - window->pos()));
        ASSERT_TRUE(testing::spinUntil([&] { return isWhereLeft(window->geometry()); }))
            << described(window->geometry());
        window->close();
        settle();
        EXPECT_TRUE(stored(key).has_value()) << "saved as it closed";
        // Opened again, a window made anew reads the saved frame; one only
        // hidden would show where it was whether or not the frame was read.
        if (!kind.restart)
            EXPECT_FALSE(window) << "closed, the window went";

        QPointer<QWidget> again = kind.open();
        ASSERT_TRUE(again);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
        EXPECT_TRUE(isWhereLeft(again->geometry())) << "opened again at " << described(again->geometry());

        if (kind.openAnother) {
            // A second window while the first holds the frame: where the
            // first was saved, and its own moves and its close leave the
            // frame alone (the first window, still open, is not closed
            // before the frame is read).
            QPointer<QWidget> another = kind.openAnother();
            ASSERT_TRUE(another);
            ASSERT_NE(another, again);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(another));
            EXPECT_TRUE(isWhereLeft(another->geometry())) << "a second window at " << described(another->geometry());
            const QRect moved = left.translated(40, 30);
            another->setGeometry(moved);
            ASSERT_TRUE(testing::spinUntil([&] { return another->geometry() == moved; }));
            // Read as it closes, which saves the frame of the window that
            // holds the name at once: the first window's own save, still
            // pending since it opened, would write its frame over it later.
            another->close();
            const auto saved = testing::savedFrame(QString::fromLatin1(kind.frameName));
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(saved->first, Qt::WindowStates()) << "saved in the state " << int(saved->first);
            EXPECT_TRUE(isWhereLeft(saved->second)) << "the frame saved is " << described(saved->second);
            ASSERT_TRUE(again) << "the first window is still open";
        }

        if (kind.restart) {
            again->close();
            settle();
            kind.restart();
            settle();
            QPointer<QWidget> restarted = kind.open();
            ASSERT_TRUE(restarted);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(restarted));
            EXPECT_TRUE(isWhereLeft(restarted->geometry()))
                << "opened by its owner made anew at " << described(restarted->geometry());
            again = restarted;
        }
        again->close();
        settle();
    }
}

} // namespace
} // namespace vardun
