#include "foundation/widgets/DeferredDeletionHold.h"

#include "tests/support/TestSupport.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// A window that refuses to close, as one whose question was cancelled does.
class Refusing final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Only a close accepted under a wait marks a window closing: it stays so
// for the waits its callers start after the first one ended, until it shows
// again. A window hidden meanwhile for another reason (a tab behind another)
// while an unrelated deletion is kept, and a window that refused its close,
// are not closing. A tab's window closed inside its host closes the pages
// in it, not the host's others.
TEST(DeferredDeletionHoldTest, AWindowWhoseCloseWasAcceptedUnderAWaitIsClosingUntilShownAgain)
{
    struct Case {
        const char* name;
        std::function<void(QWidget& window, QWidget& tab)> meanwhile;
        bool closing;
        bool hostClosing;
    };
    const Case cases[] = {
        {"hidden", [](QWidget& window, QWidget&) { window.hide(); }, false, false},
        {"closed", [](QWidget& window, QWidget&) { EXPECT_TRUE(window.close()); }, true, true},
        {"refused", [](QWidget&, QWidget&) {}, false, false},
        {"its tab closed", [](QWidget&, QWidget& tab) { EXPECT_TRUE(tab.close()); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = std::string(c.name) == "refused" ? std::make_unique<Refusing>()
                                                                           : std::make_unique<QWidget>();
        auto* tab = new QWidget(window.get());
        auto* view = new QWidget(tab);
        auto* other = new QWidget(window.get());
        window->show();
        if (std::string(c.name) == "refused")
            EXPECT_FALSE(window->close()) << "the close is refused outside a wait too";
        // Whether noted closed, and whether closing, at each step; then the
        // host's other view.
        std::vector<std::pair<bool, bool>> seen;
        std::vector<bool> othersClosing;
        const auto look = [&] {
            const bool noted = DeferredDeletionHold::noteClosedWindow(*view);
            seen.emplace_back(noted, DeferredDeletionHold::isWindowClosing(*view));
            othersClosing.push_back(DeferredDeletionHold::isWindowClosing(*other));
        };
        Caller caller {[&] {
                           look();
                           c.meanwhile(*window, *tab);
                           if (std::string(c.name) == "refused")
                               EXPECT_FALSE(window->close());
                           (new QObject)->deleteLater();
                       },
                       look};
        caller.run(true);
        const std::vector<std::pair<bool, bool>> expected {
            {false, false},         // shown
            {c.closing, c.closing}, // after the wait, the deletion kept
            {c.closing, c.closing}, // after the hold
        };
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(othersClosing, (std::vector<bool> {false, c.hostClosing, c.hostClosing}));
        // Shown again, the pages in it answer again.
        window->show();
        tab->show();
        EXPECT_FALSE(DeferredDeletionHold::isWindowClosing(*view));
        window->hide();
        EXPECT_FALSE(DeferredDeletionHold::isWindowClosing(*view)) << "hidden outside a wait";
    }
}

} // namespace
} // namespace vardun
