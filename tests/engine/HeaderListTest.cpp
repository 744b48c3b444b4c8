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
        // Common names are kept by number, only when they match byte for byte.
        {{"Content-Type", "text/plain"}, {"content-type", "a/b"}, {"CONTENT-TYPE", ""}, {"Content-Typ", "x"}},
        {{"Host", ""}, {"X-Own", "1"}, {"date", "d"}, {"", ""}, {"ETag", "\"e\""}, {"Etag", "e"}},
        // An HTTP/2 head as recorded: pseudo-header fields first.
        {{":method", "GET"}, {":scheme", "https"}, {":authority", "a.test"}, {":path", "/"}, {":Path", "/x"}},
        {{":status", "200"}, {"server", "s"}, {":protocol", "websocket"}, {":statu", ""}},
        // Common values under common names are kept by number too, only when
        // both match byte for byte; the last field's value may be one.
        {{"Connection", "keep-alive"},
         {"X-Own", "keep-alive"},
         {"Connection", "Keep-alive"},
         {"Connection", "keep-aliv"},
         {"Accept-Ranges", "bytes"}},
        {{"Server", "nginx/1.22.1"},
         {"Date", "Wed, 16 Dec 2026 12:00:00 GMT"},
         {"Content-Type", "text/plain"},
         {"Content-Length", "100"},
         {"Last-Modified", "Wed, 16 Dec 2026 11:00:00 GMT"},
         {"Connection", "keep-alive"},
         {"ETag", "\"6571a2b3-64\""},
         {"Accept-Ranges", "bytes"}},
        {{":method", "GET"}, {":scheme", "https"}, {":path", "/"}, {"accept", "*/*"}, {"te", "trailers"}},
        {{"Vary", "Accept-Encoding"}, {"Vary", ""}, {"Vary", "Accept-Encoding"}},
        // Either side of the 32 KiB of text and 65,535 fields a compact head
        // holds (common names and values take no text there): whichever
        // layout a list gets, it reads back whole.
        {{"X-Edge", std::string(32767 - 6, 'e')}},
        {{"X-Edge", std::string(32767 - 7, 'e')}, {"", "x"}, {"Server", "s"}},
        {{"X-Edge", std::string(32767 - 7, 'e')}, {"", "x"}, {"Server", "nginx"}, {"Connection", "close"}},
        {{"X-Over", std::string(32768 - 6, 'o')}},
        {{"Accept", "1"}, {"B", std::string(70000, 'b')}, {"", ""}, {"C", "3"}},
        std::vector<HeaderField>(65535, HeaderField {"", ""}),
        std::vector<HeaderField>(65535, HeaderField {"Vary", "v"}),
        std::vector<HeaderField>(65536, HeaderField {"Vary", ""}),
        std::vector<HeaderField>(65535, HeaderField {"Vary", "Accept-Encoding"}),
        std::vector<HeaderField>(65536, HeaderField {"Vary", "Accept-Encoding"}),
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

    const std::vector<HeaderField> common {{"A", "1"}, {"Connection", "close"}};
    auto commonOriginal = std::make_unique<HeaderList>(common);
    HeaderList commonCopy(*commonOriginal);
    commonOriginal.reset();
    EXPECT_EQ(commonCopy, common);

    const std::vector<HeaderField> large {{"A", std::string(70000, 'a')}, {"Host", "2"}};
    auto big = std::make_unique<HeaderList>(large);
    HeaderList bigCopy(*big);
    big.reset();
    EXPECT_EQ(bigCopy, large);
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
