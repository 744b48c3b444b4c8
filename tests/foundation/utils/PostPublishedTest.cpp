#include "foundation/utils/PostPublished.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardun {
namespace {

struct Inspector {
    PostPublished<std::string> query;
    PostPublished<std::vector<int>> nodes;
};

TEST(PostPublishedTest, SubscriberGetsTheCurrentValueThenEveryAssignmentIncludingEqualOnes)
{
    Inspector inspector;
    inspector.query = "host";
    std::vector<std::string> seen;
    auto c = inspector.query.publisher().sink([&](const std::string& v) { seen.push_back(v); });
    inspector.query = "host";
    inspector.query.set("path");
    EXPECT_EQ(seen, (std::vector<std::string> {"host", "host", "path"}));
    EXPECT_EQ(inspector.query.get(), "path");
    EXPECT_EQ(static_cast<std::string>(inspector.query), "path");
}

TEST(PostPublishedTest, HandlersReadTheAssignedValue)
{
    PostPublished<int> value(1);
    std::vector<int> readInHandler;
    auto c = value.publisher().sink([&](const int&) { readInHandler.push_back(value); });
    value = 2;
    value = 2;
    EXPECT_EQ(readInHandler, (std::vector<int> {1, 2, 2}));
}

TEST(PostPublishedTest, ModifyPublishesOnceWithTheChangedValue)
{
    Inspector inspector;
    std::vector<std::vector<int>> seen;
    auto c = inspector.nodes.publisher().sink([&](const std::vector<int>& v) { seen.push_back(v); });
    inspector.nodes.modify([](std::vector<int>& nodes) {
        nodes.push_back(1);
        nodes.push_back(2);
    });
    EXPECT_EQ(seen, (std::vector<std::vector<int>> {{}, {1, 2}}));
    EXPECT_EQ(inspector.nodes.get(), (std::vector<int> {1, 2}));
}

} // namespace
} // namespace vardun
