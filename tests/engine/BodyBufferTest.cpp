#include "http/BodyBuffer.h"
#include "http/BodyStore.h"
#include "http/Message.h"
#include "http/SmallMutex.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostra::http::BodyBuffer;
using ostra::http::BodyStore;

using ostra::test::bytesOf;

TEST(BodyBuffer, SnapshotsKeepTheirBytesWhileTheBodyGrows)
{
    BodyStore store;
    BodyBuffer body(store);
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
    BodyStore store;
    BodyBuffer body(store, 8);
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
    BodyStore store;
    BodyBuffer body(store);
    Bytes record = body.snapshot().toBytes();
    EXPECT_NE(record.start, nullptr);
    EXPECT_EQ(record.len, 0u);
    ostra_bytes_free(&record);
}

// A worker appends `chunks` pieces of a counting pattern while this thread
// checks that every snapshot holds a prefix of it.
void appendWhileReading(BodyBuffer& body, size_t chunkSize, int chunks)
{
    std::atomic<bool> done {false};
    std::thread writer([&] {
        std::string chunk(chunkSize, '\0');
        size_t n = 0;
        for (int i = 0; i < chunks; ++i) {
            for (auto& c : chunk)
                c = static_cast<char>(n++ % 251);
            body.append(bytesOf(chunk));
        }
        done = true;
    });
    size_t checks = 0;
    std::optional<size_t> wrongAt;
    while ((!done || checks == 0) && !wrongAt) {
        const auto s = body.snapshot();
        for (size_t i = 0; i < s.length && !wrongAt; i += 613) {
            if (s.storage[i] != static_cast<uint8_t>(i % 251))
                wrongAt = i;
        }
        ++checks;
    }
    writer.join();
    EXPECT_FALSE(wrongAt.has_value()) << "a snapshot differs at " << *wrongAt;
    EXPECT_EQ(body.length(), chunkSize * static_cast<size_t>(chunks));
}

TEST(BodyBuffer, ReadersSeeAConsistentPrefixWhileAWorkerAppends)
{
    BodyStore store;
    BodyBuffer body(store);
    appendWhileReading(body, 97, 2000);
}

// Bodies beyond their store's memory budget go to its temporary file and
// read back as they were; memory and disk are given back with the body.
class SpilledBody : public ::testing::Test {
protected:
    SpilledBody() { store.setMemoryBudget(4096); }

    static std::string pattern(size_t n, size_t seed = 0)
    {
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<char>((i + seed) % 251);
        return out;
    }
    static std::string_view view(const BodyBuffer::Snapshot& s)
    {
        return {reinterpret_cast<const char*>(s.storage.get()), s.length};
    }

    BodyStore store; // outlives the bodies of each test
};

TEST_F(SpilledBody, GrowingPastTheBudgetMovesTheBodyToDiskAndReadsItBack)
{
    const std::string whole = pattern(100000);
    {
        BodyBuffer body(store);
        body.append(bytesOf(std::string_view(whole).substr(0, 1000)));
        EXPECT_FALSE(body.isOnDisk());
        const auto early = body.snapshot(); // keeps the memory it saw
        for (size_t at = 1000; at < whole.size(); at += 7000)
            body.append(bytesOf(std::string_view(whole).substr(at, 7000)));
        EXPECT_TRUE(body.isOnDisk());
        EXPECT_EQ(view(early), std::string_view(whole).substr(0, 1000));
        EXPECT_EQ(body.length(), whole.size());
        EXPECT_EQ(view(body.snapshot()), whole);
        EXPECT_LE(store.memoryInUse(), 4096u);
        EXPECT_EQ(store.bytesOnDisk(), whole.size());
        // Two readers of the same length share one read-back.
        EXPECT_EQ(body.snapshot().storage.get(), body.snapshot().storage.get());
    }
    EXPECT_EQ(store.memoryInUse(), 0u);
    EXPECT_EQ(store.bytesOnDisk(), 0u);
}

TEST_F(SpilledBody, ASizedBodyTakesItsLengthOnceAndLargeOnesGoStraightToDisk)
{
    BodyBuffer small(store);
    small.reserve(100);
    EXPECT_EQ(store.memoryInUse(), 100u);
    small.append(bytesOf(pattern(60)));
    small.append(bytesOf(pattern(40, 60)));
    EXPECT_EQ(store.memoryInUse(), 100u);
    EXPECT_EQ(view(small.snapshot()), pattern(100));

    BodyBuffer large(store, 64 * 1024); // the record limit cuts it as before
    large.reserve(1 << 20);
    EXPECT_TRUE(large.isOnDisk());
    const std::string bytes = pattern(70000, 3);
    large.append(bytesOf(bytes));
    EXPECT_EQ(large.length(), 64u * 1024);
    EXPECT_EQ(large.receivedLength(), 70000u);
    EXPECT_EQ(view(large.snapshot()), std::string_view(bytes).substr(0, 64 * 1024));
}

// Small bodies sit in blocks of a few fixed sizes, larger ones in blocks of
// their own size: either side of each size the body holds exactly its
// bytes, counts only its length, and keeps them across growth.
TEST_F(SpilledBody, SizedBodiesOfEverySmallSizeHoldTheirBytes)
{
    for (const size_t size : {1, 7, 8, 9, 24, 25, 100, 104, 105, 247, 248, 249, 256, 1000}) {
        const std::string bytes = pattern(size, size);
        {
            BodyBuffer body(store);
            body.reserve(size);
            EXPECT_EQ(store.memoryInUse(), size) << size;
            body.append(bytesOf(bytes.substr(0, size / 2)));
            body.append(bytesOf(bytes.substr(size / 2)));
            const auto whole = body.snapshot();
            EXPECT_EQ(view(whole), bytes) << size;
            // One byte more than reserved moves the bytes to larger storage.
            body.append(bytesOf("+"));
            EXPECT_EQ(view(body.snapshot()), bytes + "+") << size;
            EXPECT_EQ(view(whole), bytes) << size;
        }
        EXPECT_EQ(store.memoryInUse(), 0u) << size;
    }
}

TEST_F(SpilledBody, ReadersSeeAConsistentPrefixWhileAWorkerAppendsToDisk)
{
    BodyBuffer body(store);
    appendWhileReading(body, 997, 300);
    EXPECT_TRUE(body.isOnDisk());
}

TEST_F(SpilledBody, AViewOfTheStartReadsOnlyThatMuchBack)
{
    ostra::http::MessageBody body(store, 0, "", std::nullopt);
    const std::string whole = pattern(50000, 5);
    body.raw().append(bytesOf(whole));
    ASSERT_TRUE(body.raw().isOnDisk());
    const auto prefix = body.raw().snapshot(512);
    EXPECT_EQ(view(prefix), std::string_view(whole).substr(0, 512));
    const auto shown = body.decoded(512);
    EXPECT_EQ(shown.bytes, std::string_view(whole).substr(0, 512));
    EXPECT_TRUE(shown.truncated);
    // A prefix is never handed to a reader of the whole body.
    EXPECT_EQ(view(body.raw().snapshot()), whole);
}

TEST_F(SpilledBody, ACodedBodyOnDiskDecodesAsInMemory)
{
    // "hello" gzip-compressed, repeated as separate members.
    static const uint8_t member[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                                     0xc9, 0xc9, 0x07, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};
    ostra::http::MessageBody body(store, 0, "gzip", std::nullopt);
    for (int i = 0; i < 400; ++i)
        body.raw().append(member);
    body.markComplete();
    EXPECT_TRUE(body.raw().isOnDisk());
    const auto decoded = body.decoded();
    EXPECT_FALSE(decoded.failed);
    std::string expected;
    for (int i = 0; i < 400; ++i)
        expected += "hello";
    EXPECT_EQ(decoded.bytes, expected);
}

// A search reads the same text the views show; a body that is UTF-8
// already is read where it lies.
TEST(MessageBodyText, TheSearchTextIsTheShownTextReadInPlaceWhenItCan)
{
    static const uint8_t helloGzip[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                                        0xc9, 0xc9, 0x07, 0x00, 0x86, 0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};
    struct Case {
        std::string bytes;
        std::string coding;
        std::optional<std::string> charset;
        size_t maxBytes;
        std::optional<std::string> text; // none: not text
        bool inPlace;                    // the body's own bytes, for an identity body
    };
    const std::string gzip(reinterpret_cast<const char*>(helloGzip), sizeof helloGzip);
    const std::vector<Case> cases = {
        {"plain {\"a\": 1}\n", "", std::nullopt, 1000, "plain {\"a\": 1}\n", true},
        {"caf\xc3\xa9", "", "utf-8", 1000, "caf\xc3\xa9", true},
        {"caf\xc3\xa9", "", "x-unknown", 1000, "caf\xc3\xa9", true},
        {"abc\xe2\x82\xac", "", std::nullopt, 5, "abc", true}, // trimmed at a character
        {gzip, "gzip", std::nullopt, 1000, "hello", true},
        {"caf\xe9", "", "iso-8859-1", 1000, "caf\xc3\xa9", false},
        {"\xef\xbb\xbf"
         "bom",
         "", std::nullopt, 1000, "bom", false},
        {"cut \xe2\x82", "", std::nullopt, 1000, "cut \xef\xbf\xbd", false},
        {std::string("\xff\xfeh\0i\0", 6), "", std::nullopt, 1000, "hi", false},
        {"caf\xe9 latin1", "", std::nullopt, 1000, std::nullopt, false},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "", std::nullopt, 1000, std::nullopt, false},
    };
    BodyStore store;
    for (const auto& c : cases) {
        ostra::http::MessageBody body(store, 0, c.coding, c.charset);
        body.raw().append(bytesOf(c.bytes));
        body.markComplete();
        const auto shown = body.text(c.maxBytes);
        const auto searched = body.textView(c.maxBytes);
        ASSERT_EQ(searched.has_value(), c.text.has_value()) << c.bytes;
        ASSERT_EQ(shown.has_value(), c.text.has_value()) << c.bytes;
        if (!c.text)
            continue;
        EXPECT_EQ(searched->utf8, *c.text) << c.bytes;
        EXPECT_EQ(*shown->utf8, *c.text) << c.bytes;
        EXPECT_EQ(searched->trimmed, shown->trimmed) << c.bytes;
        // A coded body's decoded bytes are made anew for each reader.
        if (c.coding.empty()) {
            EXPECT_EQ(searched->utf8.data() == body.decoded().bytes.data(), c.inPlace) << c.bytes;
        }
    }
}

} // namespace

namespace {

TEST(SmallMutex, KeepsThreadsOutOfEachOthersWayAndTryLockFailsWhileHeld)
{
    ostra::http::SmallMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();

    // A plain counter: without exclusion increments are lost (and the
    // ThreadSanitizer build reports the race).
    constexpr int kThreads = 4;
    constexpr int kRounds = 20'000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard lock(mutex);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long {kThreads} * kRounds);
    EXPECT_TRUE(mutex.try_lock()) << "free again after every waiter";
    mutex.unlock();
}

} // namespace
