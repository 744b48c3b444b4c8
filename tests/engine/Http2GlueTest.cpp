// The HTTP/2 glue fed with recorded and random bytes: the fuzz targets'
// corpora, replayed (towards servers and towards clients).

#include "engine/fuzz/Http2ClientPlaybook.h"
#include "engine/fuzz/Http2Playbook.h"
#include "proxy/Http2Stream.h"
#include "proxy/Wire.h"

#include "tests/support/TestSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Http2GlueFuzzCorpus, EveryInputKeepsTheInvariants)
{
    struct Corpus {
        const char* folder;
        std::string (*check)(std::string_view);
    };
    for (const Corpus& c : {Corpus {"http2", &ostra::proxy::playbook::checkInvariants},
                            Corpus {"http2-client", &ostra::proxy::clientplaybook::checkInvariants}}) {
        SCOPED_TRACE(c.folder);
        size_t replayed = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(vardun::testing::sourceRoot() / "engine/fuzz/corpus" / c.folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(c.check(input), "") << entry.path().filename();
            ++replayed;
        }
        EXPECT_GE(replayed, 10u);
    }
}

// nghttp2's memory hands out what was asked, whatever block it reuses.
TEST(Http2Memory, BlocksKeepTheirContentsAndReusedOnesStartClean)
{
    ostra::proxy::Http2Memory memory;
    nghttp2_mem* mem = memory.mem();
    const auto fill = [](void* block, size_t size, char byte) { std::memset(block, byte, size); };
    const auto holds = [](const void* block, size_t size, char byte) {
        const auto* bytes = static_cast<const char*>(block);
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != byte)
                return false;
        return true;
    };

    // Every size class and its edges, and past the largest.
    for (size_t size : {size_t {1}, size_t {64}, size_t {65}, size_t {1024}, size_t {1025}, size_t {100000}}) {
        SCOPED_TRACE(size);
        void* block = mem->malloc(size, mem->mem_user_data);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        fill(block, size, 'x');
        mem->free(block, mem->mem_user_data);
    }

    // A freed block comes back for a size of its class, and calloc clears it.
    void* dirty = mem->malloc(100, mem->mem_user_data);
    fill(dirty, 100, 'd');
    mem->free(dirty, mem->mem_user_data);
    void* cleared = mem->calloc(3, 40, mem->mem_user_data);
    EXPECT_EQ(cleared, dirty);
    EXPECT_TRUE(holds(cleared, 120, '\0'));
    mem->free(cleared, mem->mem_user_data);
    EXPECT_EQ(mem->calloc(SIZE_MAX / 2, 4, mem->mem_user_data), nullptr);

    // realloc keeps the bytes across classes and beyond them, growing and
    // shrinking.
    void* grown = mem->realloc(nullptr, 10, mem->mem_user_data);
    fill(grown, 10, 'a');
    for (size_t size : {size_t {60}, size_t {200}, size_t {5000}, size_t {300000}, size_t {20}}) {
        SCOPED_TRACE(size);
        grown = mem->realloc(grown, size, mem->mem_user_data);
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(holds(grown, 10, 'a'));
        fill(static_cast<char*>(grown) + 10, size - 10, 'b');
    }
    mem->free(grown, mem->mem_user_data);
    mem->free(nullptr, mem->mem_user_data);

    // What is kept stays bounded, and trim() gives it all back.
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(mem->malloc(500, mem->mem_user_data));
    for (void* block : blocks)
        mem->free(block, mem->mem_user_data);
    EXPECT_GT(memory.keptBytes(), 0u);
    EXPECT_LE(memory.keptBytes(), ostra::proxy::Http2Memory::kKeptBytes);
    memory.trim();
    EXPECT_EQ(memory.keptBytes(), 0u);
}

// A stream of either side as the exchange reads it without waiting: what the
// peer sent, the end, and nothing when a read would wait; the peer's window
// goes back as the bytes are read, as with the awaited read.
class PushedStream final : public ostra::proxy::Http2Stream {
public:
    explicit PushedStream(boost::asio::io_context& context) : Http2Stream(context.get_executor()) {}

    void push(std::string_view bytes, size_t windowBytes) { pushIncoming(bytes, windowBytes); }
    void end() { endIncoming(); }
    void holdFromNow() { heldFrom_ = incomingPushed(); }
    void release() { heldFrom_.reset(); }
    size_t givenBack = 0;

    boost::asio::awaitable<void> shutdownSend() override { co_return; }
    void close() override { closed_ = true; }

protected:
    boost::asio::awaitable<void> doWrite(std::span<const uint8_t>, boost::asio::cancellation_slot) override
    {
        co_return;
    }
    void giveBack(size_t bytes) override { givenBack += bytes; }
};

TEST(Http2Stream, ReadNowTakesWhatIsThereAndNeverWaits)
{
    boost::asio::io_context context;
    uint8_t buffer[4];
    const auto read = [&buffer](PushedStream& stream) -> std::optional<std::string> {
        const auto n = stream.readNow(buffer);
        if (!n)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(buffer), *n);
    };

    PushedStream stream(context);
    EXPECT_EQ(read(stream), std::nullopt); // nothing yet: a read would wait
    stream.push("abcdef", 6);
    EXPECT_EQ(read(stream), "abcd"); // at most the buffer
    EXPECT_EQ(stream.givenBack, 0u); // the window goes back once all of it was read
    EXPECT_EQ(read(stream), "ef");
    EXPECT_EQ(stream.givenBack, 6u);
    EXPECT_EQ(read(stream), std::nullopt);

    // Bytes after a head handed over as fields wait until it was taken.
    stream.holdFromNow();
    stream.push("gh", 2);
    stream.end();
    EXPECT_EQ(read(stream), std::nullopt);
    stream.release();
    EXPECT_EQ(read(stream), "gh");
    EXPECT_EQ(read(stream), ""); // the end, and again
    EXPECT_EQ(read(stream), "");
    EXPECT_EQ(stream.givenBack, 8u);

    // A stream that failed still hands out what came whole; a closed one
    // nothing (the awaited read says why).
    PushedStream failed(context);
    failed.push("ij", 0);
    failed.fail("the server reset the stream");
    EXPECT_EQ(read(failed), "ij");
    EXPECT_EQ(read(failed), std::nullopt);
    PushedStream closed(context);
    closed.push("kl", 0);
    closed.close();
    EXPECT_EQ(read(closed), std::nullopt);
}

// A wait with a deadline on an HTTP/2 stream (one frame of its own) ends
// as every operation with a deadline does: done when bytes, the end or a
// failure come, timed out when nothing does, stopped once reading stops,
// and a closed stream throws.
TEST(Http2Stream, AWaitWithADeadlineEndsAsItsDeadlineSays)
{
    using ostra::net::OpEnd;
    using Step = std::function<void(PushedStream&)>;
    struct Case {
        const char* name;
        Step before; // before the wait
        Step during; // a few milliseconds into it
        std::chrono::milliseconds deadline;
        std::optional<OpEnd> ended; // none: it throws
    };
    const std::chrono::seconds ample(5);
    const std::vector<Case> cases {
        {"bytes come", nullptr, [](PushedStream& s) { s.push("ab", 0); }, ample, OpEnd::done},
        {"the end comes", nullptr, [](PushedStream& s) { s.end(); }, ample, OpEnd::done},
        {"the stream fails", nullptr, [](PushedStream& s) { s.fail("reset"); }, ample, OpEnd::done},
        {"bytes were there", [](PushedStream& s) { s.push("ab", 0); }, nullptr, ample, OpEnd::done},
        {"nothing comes", nullptr, nullptr, std::chrono::milliseconds(30), OpEnd::timedOut},
        {"reading was stopped", [](PushedStream& s) { s.stopReading(); }, nullptr, ample, OpEnd::stopped},
        {"reading stops meanwhile", nullptr, [](PushedStream& s) { s.stopReading(); }, ample, OpEnd::stopped},
        {"the stream was closed", [](PushedStream& s) { s.close(); }, nullptr, ample, std::nullopt},
        // A wake that leaves nothing to read (bytes held behind a head not
        // taken yet), and the cut before the wait resumed: the wait that
        // follows must still end as the cut says.
        {"reading stops after a wake", [](PushedStream& s) { s.holdFromNow(); },
         [](PushedStream& s) {
             s.push("ab", 0);
             s.stopReading();
         },
         ample, OpEnd::stopped},
        {"the deadline passes after a wake", [](PushedStream& s) { s.holdFromNow(); },
         [](PushedStream& s) {
             s.push("ab", 0);
             // Holds the loop past the deadline, so that its timer is due
             // before the woken wait runs again.
             const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
             while (std::chrono::steady_clock::now() < until) {
             }
         },
         std::chrono::milliseconds(30), OpEnd::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context context;
        PushedStream stream(context);
        if (c.before)
            c.before(stream);
        std::optional<OpEnd> ended;
        bool threw = false;
        const auto wait = [&]() -> boost::asio::awaitable<void> {
            try {
                ended = co_await stream.waitReadableWithin(c.deadline);
            } catch (const std::exception&) {
                threw = true;
            }
            context.stop(); // the deadline's timer runs on for the next wait
        };
        boost::asio::co_spawn(context, wait(), boost::asio::detached);
        boost::asio::steady_timer meanwhile(context, std::chrono::milliseconds(5));
        meanwhile.async_wait([&](const boost::system::error_code&) {
            if (c.during)
                c.during(stream);
        });
        context.run_for(std::chrono::seconds(3)); // a wait without its deadline would never end
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(threw, !c.ended.has_value());
    }
}

// The answer head an HTTP/2 client's stream takes is made of the server's
// own (its fields moved): the same fields, in order, as the head an HTTP/1
// client is written.
TEST(Http2ClientAnswerHead, TheMovedHeadHasTheFieldsOfTheWrittenOne)
{
    using ostra::proxy::ClientHeadOptions;
    using ostra::proxy::ConnectionHeader;
    ostra::http::ResponseHead server;
    server.status = 200;
    server.reason = "OK";
    server.headers = {{"Date", "today"},
                      {"Connection", "keep-alive, X-Private"},
                      {"X-Private", "dropped"},
                      {"Content-Length", "5"},
                      {"Keep-Alive", "timeout=5"},
                      {"Alt-Svc", "h3=\":443\""},
                      {"Transfer-Encoding", "chunked"},
                      {"Upgrade", "websocket"},
                      {"X-Kept", "yes"}};
    std::vector<ClientHeadOptions> cases(5);
    cases[1].chunked = true;
    cases[2].dechunked = true;
    cases[3].upgrade = true;
    cases[4].connection = ConnectionHeader::close;
    ClientHeadOptions keepAlive;
    keepAlive.connection = ConnectionHeader::keepAlive;
    cases.push_back(keepAlive);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string written = ostra::proxy::clientResponseHead(server, cases[i]);
        ostra::http::ResponseHead own = server;
        const ostra::http::ResponseHead moved = ostra::proxy::clientResponse(std::move(own), cases[i]);
        std::string movedAsText = "HTTP/1.1 " + std::to_string(moved.status) + " " + moved.reason + "\r\n";
        for (const auto& field : moved.headers)
            movedAsText += field.name + ": " + field.value + "\r\n";
        EXPECT_EQ(movedAsText + "\r\n", written);
        EXPECT_EQ(ostra::http::findHeader(moved.headers, "X-Private"), nullptr);
        EXPECT_EQ(ostra::http::findHeader(moved.headers, "Alt-Svc"), nullptr);
        EXPECT_NE(ostra::http::findHeader(moved.headers, "X-Kept"), nullptr);
    }
}

// The fields of a HEADERS frame: names lowered (past the room kept inline
// too), values as given, the fields of an HTTP/1 connection left out in any
// case, every record still pointing at its text when all were added, and
// common names given as static text that nghttp2 need not copy.
TEST(Http2Fields, NamesAreLoweredAndConnectionFieldsLeftOut)
{
    std::vector<ostra::http::HeaderField> head;
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 40; ++i) {
        // 40 names of 20-odd bytes each: more than is lowered inline.
        const std::string name = "X-Long-Field-Name-" + std::to_string(i);
        std::string lowered = name;
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        head.push_back({name, "value " + std::to_string(i)});
        expected.emplace_back(lowered, "value " + std::to_string(i));
        if (i % 10 == 0) {
            for (const char* connectionField :
                 {"Connection", "KEEP-ALIVE", "proxy-connection", "Transfer-Encoding", "Upgrade"})
                head.push_back({connectionField, "x"});
            head.push_back({"Upgrade-Insecure-Requests", "1"}); // not one of them
            expected.emplace_back("upgrade-insecure-requests", "1");
            head.push_back({"content-type", "text/plain"}); // lower already
            expected.emplace_back("content-type", "text/plain");
            head.push_back({"Content-Length", "5"}); // common, but lowered as any other
            expected.emplace_back("content-length", "5");
            head.push_back({"date", "today"}); // a common name as HTTP/2 sends it
            expected.emplace_back("date", "today");
        }
    }
    ostra::proxy::Http2Fields fields;
    fields.add(":status", "200");
    fields.addFields(head);
    const auto& records = fields.records();
    ASSERT_EQ(records.size(), expected.size() + 1);
    const auto text = [](const uint8_t* bytes, size_t length) {
        return std::string(reinterpret_cast<const char*>(bytes), length);
    };
    EXPECT_EQ(text(records[0].name, records[0].namelen), ":status");
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(text(records[i + 1].name, records[i + 1].namelen), expected[i].first) << i;
        EXPECT_EQ(text(records[i + 1].value, records[i + 1].valuelen), expected[i].second) << i;
    }
    // nghttp2 keeps a name it is told not to copy until the frame goes: such
    // a name must be text of the program's own, never the head's nor the
    // lowered copies, which are gone by then.
    const auto inside = [](const uint8_t* name, const std::string& text) {
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        return name >= begin && name < begin + text.size();
    };
    size_t uncopied = 0;
    for (const auto& record : records) {
        if ((record.flags & NGHTTP2_NV_FLAG_NO_COPY_NAME) == 0)
            continue;
        ++uncopied;
        const auto* fieldsBegin = reinterpret_cast<const uint8_t*>(&fields);
        EXPECT_FALSE(record.name >= fieldsBegin && record.name < fieldsBegin + sizeof fields)
            << text(record.name, record.namelen);
        for (const auto& field : head)
            EXPECT_FALSE(inside(record.name, field.name)) << field.name;
    }
    // :status, and content-type and date each time round.
    EXPECT_EQ(uncopied, 1 + 4 * 2);
}

} // namespace
