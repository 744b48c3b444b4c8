#include "foundation/utils/WeakArray.h"

#include <gtest/gtest.h>

#include <ranges>
#include <string>

namespace vardun {
namespace {

static_assert(std::ranges::forward_range<WeakArray<int>>);

TEST(WeakArrayTest, KeepsPositionsOfDestroyedObjects)
{
    auto a = std::make_shared<std::string>("a");
    auto b = std::make_shared<std::string>("b");
    auto c = std::make_shared<std::string>("c");
    const WeakArray<std::string> array({a, b, c});
    const WeakBox<std::string> box(b);

    b.reset();

    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0], a);
    EXPECT_EQ(array[1], nullptr);
    EXPECT_EQ(array[2], c);
    EXPECT_EQ(box.value(), nullptr);
    std::vector<std::shared_ptr<std::string>> seen(array.begin(), array.end());
    EXPECT_EQ(seen, (std::vector<std::shared_ptr<std::string>> {a, nullptr, c}));
}

TEST(WeakArrayTest, DoesNotKeepObjectsAlive)
{
    auto object = std::make_shared<int>(7);
    const WeakArray<int> array({object});
    EXPECT_EQ(object.use_count(), 1);
    EXPECT_EQ(*array[0], 7);
}

} // namespace
} // namespace vardun
