#include "http/HeaderList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ostra::http::HeaderField;
using ostra::http::HeaderList;

TEST(HeaderList, KeepsFieldsInWireOrderByteForByte)
{
    const std::vector<std::vector<HeaderField>> cases {
        {},
        {{"Host", "example.test"}},
        {{"X-Empty", ""}, {"X-Empty", ""}},
        {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"SET-COOKIE", std::string(20000, 'c')}},
        {{"X-Bytes", std::string("\x80\xff\0tail", 7)}, {"X-Latin", "caf\xe9"}},
    };
    for (const auto& fields : cases) {
        const HeaderList list(fields);
        ASSERT_EQ(list.size(), fields.size());
        EXPECT_EQ(list.empty(), fields.empty());
        EXPECT_EQ(list.toVector(), fields);
        EXPECT_TRUE(list == fields);
        size_t i = 0;
        for (const auto field : list) {
            EXPECT_EQ(field.name, fields[i].name);
            EXPECT_EQ(field.value, fields[i].value);
            ++i;
        }
        EXPECT_EQ(i, fields.size());
    }
}

TEST(HeaderList, CopiesOwnTheirBytes)
{
    auto original = std::make_unique<HeaderList>(std::vector<HeaderField> {{"A", "1"}, {"B", "two"}});
    HeaderList copy(*original);
    HeaderList assigned;
    assigned = *original;
    original.reset();
    EXPECT_EQ(copy, (std::vector<HeaderField> {{"A", "1"}, {"B", "two"}}));
    EXPECT_EQ(assigned, copy);
    HeaderList moved(std::move(copy));
    EXPECT_EQ(moved[1].value, "two");
    EXPECT_FALSE(assigned == HeaderList({{"A", "1"}}));
    EXPECT_FALSE(assigned == HeaderList({{"A", "1"}, {"B", "tw0"}}));
}

TEST(HeaderList, FindsNamesAndTokensIgnoringCase)
{
    const HeaderList list({{"Connection", "keep-alive, Upgrade"},
                           {"upgrade", "h2c, WebSocket/13"},
                           {"X-Dup", "first"},
                           {"x-dup", "second"}});
    ASSERT_TRUE(list.find("X-DUP"));
    EXPECT_EQ(list.find("X-DUP")->value, "first");
    EXPECT_FALSE(list.find("X-Du"));
    EXPECT_TRUE(list.hasToken("CONNECTION", "upgrade"));
    EXPECT_TRUE(list.hasToken("Upgrade", "websocket"));
    EXPECT_FALSE(list.hasToken("Connection", "close"));
    EXPECT_FALSE(list.hasToken("X-Dup", "firs"));
    EXPECT_TRUE(ostra::http::namesWebSocketUpgrade(list));
    EXPECT_FALSE(ostra::http::namesWebSocketUpgrade(HeaderList({{"Upgrade", "websocket"}})));
}

} // namespace
