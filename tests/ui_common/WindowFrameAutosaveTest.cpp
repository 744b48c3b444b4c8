#include "ui_common/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"
#include "tests/support/RectPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/ui_common/SavedWindowFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

using testing::savedFrame;

TEST(WindowFrameAutosaveTest, AWindowWhoseAutosaveWentHoldsNoNameAndMayTakeOneAgain)
{
    const QString name = QStringLiteral("Autosave Gone");
    QWidget window;
    ASSERT_TRUE(setWindowFrameAutosaveName(window, name));
    ASSERT_EQ(windowFrameAutosaveName(window), name);

    // The autosave is the window's only child: children go before their
    // parent while it is destroyed, and the window's property stays behind.
    const QList<QObject*> children = window.findChildren<QObject*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    delete children.front();
    EXPECT_TRUE(windowFrameAutosaveName(window).isEmpty());

    EXPECT_TRUE(setWindowFrameAutosaveName(window, name)) << "the name's holder is the window itself";
    EXPECT_EQ(windowFrameAutosaveName(window), name);
    EXPECT_TRUE(setWindowFrameAutosaveName(window, QString()));
    EXPECT_TRUE(windowFrameAutosaveName(window).isEmpty());
}

// A frame saved on a screen unplugged since (here: far past the only one)
// comes back where it can be reached, whole.
TEST(WindowFrameAutosaveTest, AFrameLeftWhereNoScreenIsNowComesBackOnTheScreen)
{
    const QString name = QStringLiteral("Off Screen");
    QWidget window;
    ASSERT_NE(window.screen(), nullptr);
    const QRect screen = window.screen()->availableGeometry();
    {
        QWidget left;
        left.setGeometry(screen.right() + 2000, screen.bottom() + 1500, 300, 200);
        platform::UserDefaults::standard().set(windowFrameDefaultsKey(name),
                                               QString::fromLatin1(left.saveGeometry().toBase64()));
    }
    ASSERT_TRUE(setWindowFrameAutosaveName(window, name));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_TRUE(screen.contains(window.geometry())) << ::testing::PrintToString(window.geometry());
    setWindowFrameAutosaveName(window, QString());
    platform::UserDefaults::standard().remove(windowFrameDefaultsKey(name));
}

// The application quitting at once after a change of state, before the save
// a moment after the change is due: the frame saved is the one the window
// comes back to, with the state it has as the event loop ends, also where
// it shows inside another window (a tab), which goes before that window
// and unhidden; and a state left after it was saved is not kept.
TEST(WindowFrameAutosaveTest, AQuitSavesTheStateAShownWindowHasThen)
{
    const QString name = QStringLiteral("Quit At Once");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.left() + 41, screen.top() + 37, 620, 430);
    const struct {
        const char* what;
        Qt::WindowState state;
        bool inside;
        // Left again once the delayed save has kept it.
        bool left;
    } cases[] = {
        {"maximized, inside another window", Qt::WindowMaximized, true, false},
        {"full screen, inside another window", Qt::WindowFullScreen, true, false},
        {"full screen left, inside another window", Qt::WindowFullScreen, true, true},
        {"maximized, a window of its own", Qt::WindowMaximized, false, false},
        {"full screen left, a window of its own", Qt::WindowFullScreen, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::UserDefaults::standard().remove(windowFrameDefaultsKey(name));
        auto top = std::make_unique<QWidget>();
        QWidget* window = c.inside ? new QWidget(top.get()) : top.get();
        ASSERT_TRUE(setWindowFrameAutosaveName(*window, name));
        top->setGeometry(frame);
        top->show();
        // Where the user left it, kept after a pause.
        ASSERT_TRUE(testing::spinUntil([&] { return savedFrame(name) == std::pair(Qt::WindowStates(), frame); }));

        top->setWindowState(c.state);
        ASSERT_TRUE(testing::spinUntil([&] { return top->geometry() != frame; }, testing::kFollowUpLimit))
            << "the state gave the window no frame of its own";
        Qt::WindowStates kept = c.state;
        if (c.left) {
            ASSERT_TRUE(testing::spinUntil([&] { return savedFrame(name) == std::pair(kept, frame); }));
            top->setWindowState(Qt::WindowNoState);
            ASSERT_TRUE(testing::spinUntil([&] { return top->geometry() == frame; }, testing::kFollowUpLimit));
            kept = Qt::WindowNoState;
        }

        // The loop ended as the application's quit ends it, then the windows
        // let go after it, a tab before its window of tabs.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        if (window != top.get())
            delete window;
        top.reset();
        const auto saved = savedFrame(name);
        ASSERT_TRUE(saved.has_value()) << "no frame saved";
        EXPECT_EQ(saved->first, kept) << "saved in the state " << int(saved->first);
        EXPECT_EQ(saved->second, frame) << "the frame the saved one comes back to";
    }
    platform::UserDefaults::standard().remove(windowFrameDefaultsKey(name));
}

} // namespace
} // namespace vardun
