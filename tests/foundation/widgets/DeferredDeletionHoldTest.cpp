#include "foundation/widgets/DeferredDeletionHold.h"

#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// A caller, run from the event loop as a click would be, that waits in a
// loop of its own while `meanwhile` runs there.
struct Caller {
    std::function<void()> meanwhile;
    std::function<void()> afterTheWait;
    int deletionsKept = 0;
    bool done = false;

    void run(bool holds)
    {
        QTimer::singleShot(0, [this, holds] {
            std::optional<DeferredDeletionHold> hold;
            if (holds)
                hold.emplace([this] { ++deletionsKept; });
            QEventLoop loop;
            QTimer::singleShot(0, [this, &loop] {
                meanwhile();
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            });
            loop.exec();
            afterTheWait();
            hold.reset();
            afterTheWait();
            done = true;
        });
        ASSERT_TRUE(testing::spinUntil([this] { return done; }));
    }
};

TEST(DeferredDeletionHoldTest, ADeletionDueInAWaitComesOnceTheCallerIsDone)
{
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "held" : "not held");
        QPointer<QObject> later = new QObject;
        QPointer<QObject> outright = new QObject;
        std::vector<bool> laterAlive;
        Caller caller {[&] {
                           later->deleteLater();
                           delete outright.data();
                       },
                       [&] { laterAlive.push_back(!later.isNull()); }};
        caller.run(holds);
        // Without a hold the deletion comes inside the wait, under the caller.
        EXPECT_EQ(laterAlive, std::vector<bool>(2, holds)) << "after the wait, and after the hold ended";
        EXPECT_EQ(caller.deletionsKept, holds ? 1 : 0);
        EXPECT_TRUE(outright.isNull()) << "a deletion outright is not held";
        EXPECT_TRUE(testing::spinUntil([&] { return later.isNull(); }));
        EXPECT_FALSE(DeferredDeletionHold::keepsDeletions());
    }
}

// A window hidden while a deletion is kept was closed under the wait; it
// stays closing for the waits its callers start after the first one ended,
// until it shows again. A window merely hidden, with nothing kept, is not.
TEST(DeferredDeletionHoldTest, AWindowHiddenWhileADeletionIsKeptIsClosingUntilShownAgain)
{
    QWidget window;
    auto* view = new QWidget(&window);
    window.show();
    // Whether noted closed, and whether closing, at each step.
    std::vector<std::pair<bool, bool>> seen;
    const auto look = [&] {
        const bool noted = DeferredDeletionHold::noteClosedWindow(*view);
        seen.emplace_back(noted, DeferredDeletionHold::isWindowClosing(*view));
    };
    Caller caller {[&] {
                       look();
                       window.hide();
                       look();
                       (new QObject)->deleteLater();
                   },
                   look};
    caller.run(true);
    const std::vector<std::pair<bool, bool>> expected {
        {false, false}, // shown
        {false, false}, // hidden, nothing kept yet
        {true, true},   // after the wait, the deletion kept
        {false, true},  // after the hold
    };
    EXPECT_EQ(seen, expected);
    window.show();
    EXPECT_FALSE(DeferredDeletionHold::isWindowClosing(*view));
    window.hide();
    EXPECT_FALSE(DeferredDeletionHold::isWindowClosing(*view)) << "hidden with nothing kept";
}

} // namespace
} // namespace vardun
