#include "foundation/utils/Cancellable.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

TEST(AnyCancellableTest, CancelsOnceWhetherCancelledDestroyedOrReplaced)
{
    int cancelled = 0;
    auto count = [&] { ++cancelled; };
    {
        AnyCancellable a(count);
        a.cancel();
        a.cancel();
        EXPECT_EQ(cancelled, 1);
    }
    EXPECT_EQ(cancelled, 1);

    {
        AnyCancellable b(count);
        AnyCancellable moved(std::move(b));
        EXPECT_EQ(cancelled, 1); // A move transfers; it does not cancel.
    }
    EXPECT_EQ(cancelled, 2);

    AnyCancellable c(count);
    c = AnyCancellable(count); // Replacing cancels what was held.
    EXPECT_EQ(cancelled, 3);
    c = AnyCancellable();
    EXPECT_EQ(cancelled, 4);
}

TEST(AnyCancellableTest, StoredHandlesLiveAsLongAsTheirCollection)
{
    int cancelled = 0;
    auto count = [&] { ++cancelled; };
    {
        std::vector<AnyCancellable> list;
        AnyCancellable(count).store(list);
        CancellableBag bag;
        AnyCancellable(count).store(bag);
        AnyCancellable(count).store(bag);
        EXPECT_EQ(cancelled, 0);
        EXPECT_EQ(bag.size(), 2u);
        bag.cancelAll();
        EXPECT_EQ(cancelled, 2);
        EXPECT_TRUE(bag.empty());
        AnyCancellable(count).store(bag);
    }
    EXPECT_EQ(cancelled, 4);
}

TEST(AnyCancellableTest, ACancellationMayCancelOthersInTheSameBag)
{
    CancellableBag bag;
    int cancelled = 0;
    AnyCancellable([&] {
        ++cancelled;
        bag.cancelAll(); // Re-entrant: finds the bag already emptied.
    }).store(bag);
    AnyCancellable([&] { ++cancelled; }).store(bag);
    bag.cancelAll();
    EXPECT_EQ(cancelled, 2);
}

} // namespace
} // namespace vardun
