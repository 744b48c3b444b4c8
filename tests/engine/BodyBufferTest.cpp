#include "http/BodyBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using ostra::http::BodyBuffer;

std::span<const uint8_t> bytesOf(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(BodyBuffer, SnapshotsKeepTheirBytesWhileTheBodyGrows)
{
    BodyBuffer body;
    body.append(bytesOf("hello"));
    const auto first = body.snapshot();
    for (int i = 0; i < 1000; ++i)
        body.append(bytesOf(" world")); // moves to larger storage several times
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(first.storage.get()), first.length), "hello");
    EXPECT_EQ(body.length(), 5u + 6000u);

    Bytes record = first.toBytes();
    const auto* start = record.start;
    EXPECT_EQ(record.len, 5u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(start), 5), "hello");
    ostra_bytes_free(&record);
}

TEST(BodyBuffer, TheRecordLimitKeepsTheFirstBytesAndCountsTheRest)
{
    BodyBuffer body(8);
    body.append(bytesOf("0123"));
    body.append(bytesOf("456789"));
    body.append(bytesOf("abc"));
    EXPECT_EQ(body.length(), 8u);
    EXPECT_EQ(body.receivedLength(), 13u);
    EXPECT_TRUE(body.isTruncated());
    const auto s = body.snapshot();
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(s.storage.get()), s.length), "01234567");
}

TEST(BodyBuffer, AnEmptyBodyAnswersAnEmptyRecordNotNone)
{
    BodyBuffer body;
    Bytes record = body.snapshot().toBytes();
    EXPECT_NE(record.start, nullptr);
    EXPECT_EQ(record.len, 0u);
    ostra_bytes_free(&record);
}

TEST(BodyBuffer, ReadersSeeAConsistentPrefixWhileAWorkerAppends)
{
    BodyBuffer body;
    std::atomic<bool> done {false};
    std::thread writer([&] {
        std::string chunk(97, '\0');
        size_t n = 0;
        for (int i = 0; i < 2000; ++i) {
            for (auto& c : chunk)
                c = static_cast<char>(n++ % 251);
            body.append(bytesOf(chunk));
        }
        done = true;
    });
    size_t checks = 0;
    while (!done || checks == 0) {
        const auto s = body.snapshot();
        for (size_t i = 0; i < s.length; i += 613)
            ASSERT_EQ(s.storage[i], static_cast<uint8_t>(i % 251));
        ++checks;
    }
    writer.join();
    EXPECT_EQ(body.length(), 97u * 2000u);
}

} // namespace
