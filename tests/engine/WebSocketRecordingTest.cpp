// WebSocket messages recorded while the proxy relays them: the frame reader
// fed with hand-made frames, then real Beast clients and servers through the
// proxy (ws:// in absolute form, wss:// through an intercepted CONNECT), and
// the C entry points that hand the messages out.

#include "ProxyTestSupport.h"
#include "support/WebSocketOrigin.h"
#include "flow/WebSocketRecorder.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <malloc.h>
#include <zlib.h>

#include <chrono>
#include <future>

#if defined(__SANITIZE_ADDRESS__)
#define WEBSOCKET_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEBSOCKET_TEST_ASAN 1
#endif
#endif
#ifdef WEBSOCKET_TEST_ASAN
// From AddressSanitizer's runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace proxytest;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using ostra::flow::PerMessageDeflate;
using ostra::flow::WebSocketDirection;
using ostra::flow::WebSocketFrame;
using ostra::flow::WebSocketFrameType;
using ostra::flow::WebSocketLog;
using ostra::flow::WebSocketRecorder;

constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;
constexpr uint8_t kRsv1 = 0x40;

// One frame on the wire; masked as a client sends it.
std::string frame(uint8_t opcode, std::string_view payload, bool masked, bool fin = true, uint8_t rsv = 0)
{
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | rsv | opcode);
    const uint8_t maskBit = masked ? 0x80 : 0;
    const uint64_t size = payload.size();
    if (size < 126) {
        out += static_cast<char>(maskBit | size);
    } else if (size < 65536) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xFF);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((size >> shift) & 0xFF);
    }
    if (!masked)
        return out + std::string(payload);
    const char key[4] = {0x37, static_cast<char>(0xFA), 0x21, 0x3D};
    out.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        out += static_cast<char>(payload[i] ^ key[i % 4]);
    return out;
}

// A permessage-deflate sender: raw deflate, each message flushed and its
// trailing empty block taken off.
class Deflater {
public:
    explicit Deflater(int windowBits = 15, int level = Z_DEFAULT_COMPRESSION)
    {
        std::memset(&stream_, 0, sizeof stream_);
        deflateInit2(&stream_, level, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY);
    }
    ~Deflater() { deflateEnd(&stream_); }

    std::string compress(std::string_view message, bool resetAfter = false)
    {
        std::string out = flushed(message, Z_SYNC_FLUSH);
        EXPECT_TRUE(out.ends_with(std::string("\x00\x00\xFF\xFF", 4)));
        out.resize(out.size() - 4);
        if (resetAfter)
            deflateReset(&stream_);
        return out;
    }

    // `message` deflated and flushed with `mode` (Z_FULL_FLUSH: what follows
    // does not lean on what came before).
    std::string flushed(std::string_view message, int mode)
    {
        std::string out;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
        stream_.avail_in = static_cast<uInt>(message.size());
        do {
            char buffer[64 * 1024];
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            deflate(&stream_, mode);
            out.append(buffer, sizeof buffer - stream_.avail_out);
        } while (stream_.avail_out == 0);
        return out;
    }

private:
    z_stream stream_;
};

std::string typeName(WebSocketFrameType type)
{
    switch (type) {
    case WebSocketFrameType::text:
        return "text";
    case WebSocketFrameType::binary:
        return "binary";
    case WebSocketFrameType::ping:
        return "ping";
    case WebSocketFrameType::pong:
        return "pong";
    case WebSocketFrameType::close:
        return "close";
    }
    return "?";
}

// "text:hello", "close:\x03\xE8", with " [cut]" for a truncated payload.
std::vector<std::string> describe(const std::vector<WebSocketFrame>& frames)
{
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(typeName(f.type) + ":" + *f.payload + (f.payloadTruncated ? " [cut]" : ""));
    return out;
}

std::vector<WebSocketFrame> ofDirection(const std::vector<WebSocketFrame>& frames, WebSocketDirection direction)
{
    std::vector<WebSocketFrame> out;
    for (const auto& f : frames)
        if (f.direction == direction)
            out.push_back(f);
    return out;
}

struct Fed {
    std::vector<WebSocketFrame> frames;
    bool stopped = false;
    WebSocketLog::Counters counters;
};

// Feeds `wire` in pieces of `piece` bytes (0: at once).
Fed feed(const std::string& wire, size_t piece = 0, const std::optional<PerMessageDeflate>& deflate = std::nullopt,
         size_t recordLimit = 0, WebSocketDirection direction = WebSocketDirection::outbound)
{
    auto log = std::make_shared<WebSocketLog>();
    WebSocketRecorder recorder(log, direction, deflate, recordLimit);
    const auto bytes = bytesOf(wire);
    if (piece == 0) {
        recorder.feed(bytes);
    } else {
        for (size_t at = 0; at < bytes.size(); at += piece)
            recorder.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
    return Fed {log->from(0), recorder.isStopped(), log->counters()};
}

// ---- The frame reader ---------------------------------------------------------

TEST(WebSocketRecorder, ReadsFramesWhateverPiecesTheyArriveIn)
{
    const std::string medium(300, 'm');
    const std::string large(70000, 'L');
    const std::string binary("\x00\x01\xFE\xFF", 4);
    struct Case {
        const char* name;
        std::string wire;
        std::vector<std::string> expected;
    } cases[] = {
        {"masked text", frame(kText, "hello", true), {"text:hello"}},
        {"unmasked binary", frame(kBinary, binary, false), {"binary:" + binary}},
        {"16-bit length", frame(kText, medium, true), {"text:" + medium}},
        {"64-bit length", frame(kBinary, large, true), {"binary:" + large}},
        {"empty message", frame(kText, "", true), {"text:"}},
        {"fragments with a ping between",
         frame(kText, "ab", true, false) + frame(kPing, "p", true) + frame(kContinuation, "cd", true, false)
             + frame(kContinuation, "ef", true),
         {"ping:p", "text:abcdef"}},
        {"empty fragments", frame(kBinary, "", false, false) + frame(kContinuation, "", false), {"binary:"}},
        {"pong and close with a code",
         frame(kPong, "x", false)
             + frame(kClose,
                     "\x03\xE8"
                     "bye",
                     false),
         {"pong:x", "close:\x03\xE8"
                    "bye"}},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Fed fed = feed(c.wire, piece);
            EXPECT_EQ(describe(fed.frames), c.expected);
            for (const auto& f : fed.frames) {
                EXPECT_EQ(f.direction, WebSocketDirection::outbound);
                EXPECT_TRUE(f.timeMillis.has_value());
            }
        }
    }
}

TEST(WebSocketRecorder, AProtocolViolationEndsRecordingButKeepsWhatCameBefore)
{
    const std::string before = frame(kText, "kept", true);
    const std::string after = frame(kText, "not read", true);
    struct Case {
        const char* name;
        std::string bad;
    } cases[] = {
        {"reserved bits", frame(kText, "x", true, true, 0x20)},
        {"unknown opcode", frame(0x3, "x", true)},
        {"fragmented control frame", frame(kPing, "x", true, false)},
        {"control frame over 125 bytes", frame(kPing, std::string(126, 'p'), true)},
        {"continuation without a message", frame(kContinuation, "x", true)},
        {"a new message inside a fragmented one", frame(kText, "a", true, false) + frame(kText, "b", true)},
        {"compressed without permessage-deflate", frame(kText, "x", true, true, kRsv1)},
        {"length with the top bit set", std::string("\x81\xFF\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fed fed = feed(before + c.bad + after);
        EXPECT_EQ(describe(fed.frames), std::vector<std::string> {"text:kept"});
        EXPECT_TRUE(fed.stopped);
    }
    // Nothing is read after a close.
    const Fed closed = feed(frame(kClose, "", true) + after);
    EXPECT_EQ(describe(closed.frames), std::vector<std::string> {"close:"});
}

TEST(WebSocketRecorder, InflatesCompressedMessagesKeepingTheWindowUnlessTold)
{
    const std::string message = "{\"price\": 101.5, \"symbol\": \"VRD\", \"note\": \"repeated text repeated text\"}";
    // The second and third copies lean on the first one's window.
    Deflater taking;
    std::string wire;
    for (int i = 0; i < 3; ++i)
        wire += frame(kText, taking.compress(message), true, true, kRsv1);
    wire += frame(kBinary, "plain", true); // not every message is compressed
    // A compressed message in fragments: only the first one carries RSV1.
    const std::string compressed = taking.compress(message);
    wire += frame(kText, compressed.substr(0, 5), true, false, kRsv1) + frame(kPing, "", true)
            + frame(kContinuation, compressed.substr(5), true);
    for (size_t piece : {size_t(0), size_t(1)}) {
        const Fed fed = feed(wire, piece, PerMessageDeflate {});
        EXPECT_EQ(describe(fed.frames),
                  (std::vector<std::string> {"text:" + message, "text:" + message, "text:" + message, "binary:plain",
                                             "ping:", "text:" + message}));
        EXPECT_FALSE(fed.stopped);
    }

    // The server starts each message afresh: its recorder resets too.
    PerMessageDeflate noTakeover;
    noTakeover.serverNoContextTakeover = true;
    noTakeover.serverMaxWindowBits = 10;
    Deflater fresh(10);
    std::string inbound;
    for (int i = 0; i < 3; ++i)
        inbound += frame(kText, fresh.compress(message, true), false, true, kRsv1);
    const Fed fed = feed(inbound, 0, noTakeover, 0, WebSocketDirection::inbound);
    EXPECT_EQ(describe(fed.frames), std::vector<std::string>(3, "text:" + message));

    // A stream that relies on a window the recorder was told to drop, and
    // bytes that are not deflate at all, end recording.
    Deflater shared;
    const std::string first = frame(kText, shared.compress(message), false, true, kRsv1);
    const std::string second = frame(kText, shared.compress(message), false, true, kRsv1);
    EXPECT_TRUE(feed(first + second, 0, noTakeover, 0, WebSocketDirection::inbound).stopped);
    const Fed garbage = feed(frame(kText, "\xFF\xFF\xFF\xFF", true, true, kRsv1), 0, PerMessageDeflate {});
    EXPECT_TRUE(garbage.stopped);
    EXPECT_TRUE(garbage.frames.empty());
}

TEST(WebSocketRecorder, KeepsPayloadsUpToTheRecordLimitAndCountsEverything)
{
    const std::string big(100, 'b');
    Deflater deflater;
    const std::string bomb(1'000'000, 'z');
    const std::string wire = frame(kBinary, big, true) + frame(kText, "short", true)
                             + frame(kText, deflater.compress(bomb), true, true, kRsv1)
                             + frame(kText, deflater.compress("after"), true, true, kRsv1)
                             + frame(kPing, big.substr(0, 50), true);
    const Fed fed = feed(wire, 0, PerMessageDeflate {}, 10);
    EXPECT_EQ(describe(fed.frames), (std::vector<std::string> {"binary:" + big.substr(0, 10) + " [cut]", "text:short",
                                                               "text:" + bomb.substr(0, 10) + " [cut]", "text:after",
                                                               "ping:" + big.substr(0, 50)}));
    EXPECT_EQ(fed.counters.outboundMessages, 4);
    EXPECT_EQ(fed.counters.outboundControlFrames, 1);
    EXPECT_EQ(fed.counters.inboundMessages, 0);
    ASSERT_EQ(fed.frames.size(), 5u);
    EXPECT_EQ(fed.frames[0].payloadLength, big.size());
    EXPECT_EQ(fed.frames[2].payloadLength, bomb.size());
    EXPECT_EQ(fed.frames[3].payloadLength, 5u);
}

// Bytes handed out by the allocator and not given back: AddressSanitizer's
// count when it stands in for malloc, glibc's otherwise.
size_t allocatedBytes()
{
#ifdef WEBSOCKET_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST(WebSocketRecorder, AMessageInflatingToAGigabyteCostsNoMoreMemoryThanItKeeps)
{
    // 1 GiB of zeros in under 5 MB: one deflated piece of 16 MiB, flushed in
    // full so that it leans on nothing before it, sent 64 times (the fastest
    // level: its output also inflates fastest). A phrase ends the message,
    // and the next message leans on it: the window carries over past all
    // that was only counted.
    const std::string phrase = "sphinx of black quartz, judge my vow";
    const uint64_t zeros = uint64_t(64) << 24;
    Deflater deflater(15, Z_BEST_SPEED);
    const std::string piece = deflater.flushed(std::string(size_t(1) << 24, '\0'), Z_FULL_FLUSH);
    std::string compressed;
    for (int i = 0; i < 64; ++i)
        compressed += piece;
    compressed += deflater.compress(phrase);
    const std::string after = phrase + ", and after";
    const std::string compressedAfter = deflater.compress(after);
    ASSERT_LT(compressedAfter.size(), phrase.size());
    const std::string wire = frame(kBinary, compressed, true, true, kRsv1)
                             + frame(kText, compressedAfter, true, true, kRsv1);

    struct Case {
        const char* name;
        size_t recordLimit;
        size_t kept;
    } cases[] = {
        // Not a power of two: a buffer grown by doubling would pass it.
        {"a record limit of 5 MiB", size_t(5) << 20, size_t(5) << 20},
        // Without a limit an inflated message keeps 16 MiB.
        {"no record limit", 0, size_t(16) << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Relayed in pieces; the memory is read between them.
        const size_t before = allocatedBytes();
        size_t peak = 0;
        auto log = std::make_shared<WebSocketLog>();
        {
            WebSocketRecorder recorder(log, WebSocketDirection::outbound, PerMessageDeflate {}, c.recordLimit);
            const auto bytes = bytesOf(wire);
            for (size_t at = 0; at < bytes.size(); at += 64 * 1024) {
                recorder.feed(bytes.subspan(at, std::min<size_t>(64 * 1024, bytes.size() - at)));
                const size_t now = allocatedBytes();
                peak = std::max(peak, now > before ? now - before : 0);
            }
            EXPECT_FALSE(recorder.isStopped());
        }
        const auto frames = log->from(0);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(frames[0].payloadTruncated);
        EXPECT_EQ(frames[0].payloadLength, zeros + phrase.size());
        EXPECT_EQ(frames[0].payload->size(), c.kept);
        EXPECT_EQ(frames[0].payload->find_first_not_of('\0'), std::string::npos);
        EXPECT_EQ(describe({frames[1]}), std::vector<std::string> {"text:" + after});
        EXPECT_EQ(frames[1].payloadLength, after.size());
        // What is kept, and a small constant for the rest: nothing that
        // grows with what was inflated.
        EXPECT_LE(peak, c.kept + (size_t(1) << 20));
    }
}

TEST(WebSocketRecorder, ABudgetPerConnectionEndsRecordingOfLargeOrEndlessStreams)
{
    // Many messages that each fit the record limit still meet the budget of
    // kept bytes: the one that crosses it is kept cut, and recording ends.
    {
        auto log = std::make_shared<WebSocketLog>();
        WebSocketRecorder recorder(log, WebSocketDirection::outbound, std::nullopt, 0, {250, UINT64_MAX});
        for (int i = 0; i < 5; ++i)
            recorder.feed(bytesOf(frame(kBinary, std::string(100, 'a'), true)));
        EXPECT_TRUE(recorder.isStopped());
        EXPECT_EQ(describe(log->from(0)),
                  (std::vector<std::string> {"binary:" + std::string(100, 'a'), "binary:" + std::string(100, 'a'),
                                             "binary:" + std::string(50, 'a') + " [cut]"}));
    }
    // A compressed message that never ends stops inflating at the budget,
    // its start kept as cut, though nothing of it reached its end.
    {
        auto log = std::make_shared<WebSocketLog>();
        WebSocketRecorder recorder(log, WebSocketDirection::outbound, PerMessageDeflate {}, 1000,
                                   {UINT64_MAX, 1'000'000});
        Deflater deflater;
        const std::string compressed = deflater.compress(std::string(3'000'000, '\0'));
        const size_t third = compressed.size() / 3;
        recorder.feed(bytesOf(frame(kBinary, compressed.substr(0, third), true, false, kRsv1)));
        recorder.feed(bytesOf(frame(kContinuation, compressed.substr(third, third), true, false)));
        recorder.feed(bytesOf(frame(kContinuation, compressed.substr(2 * third), true, false)));
        EXPECT_TRUE(recorder.isStopped());
        const auto frames = log->from(0);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].payloadTruncated);
        EXPECT_EQ(frames[0].payload->size(), 1000u);
        // Inflating stopped within one output buffer of the budget, not at
        // the end of the piece at hand.
        EXPECT_GT(frames[0].payloadLength, 1'000'000u);
        EXPECT_LE(frames[0].payloadLength, 1'000'000u + 16 * 1024);
    }
}

TEST(WebSocketRecorder, ReadsTheNegotiatedExtension)
{
    struct Case {
        std::vector<std::string_view> values;
        std::optional<PerMessageDeflate> expected;
    };
    PerMessageDeflate all;
    all.serverNoContextTakeover = true;
    all.clientNoContextTakeover = true;
    all.serverMaxWindowBits = 10;
    all.clientMaxWindowBits = 9;
    const Case cases[] = {
        {{}, std::nullopt},
        {{"x-webkit-deflate-frame"}, std::nullopt},
        {{"permessage-deflate"}, PerMessageDeflate {}},
        {{"foo; a=1, PerMessage-Deflate ; client_max_window_bits"}, PerMessageDeflate {}},
        {{"foo", "permessage-deflate; server_no_context_takeover; client_no_context_takeover; "
                 "server_max_window_bits=10; client_max_window_bits=\"9\""},
         all},
        {{"permessage-deflate; server_max_window_bits=16"}, std::nullopt},
        {{"permessage-deflate; server_max_window_bits=abc"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ostra::flow::negotiatedPerMessageDeflate(c.values);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->serverNoContextTakeover, c.expected->serverNoContextTakeover);
        EXPECT_EQ(got->clientNoContextTakeover, c.expected->clientNoContextTakeover);
        EXPECT_EQ(got->serverMaxWindowBits, c.expected->serverMaxWindowBits);
        EXPECT_EQ(got->clientMaxWindowBits, c.expected->clientMaxWindowBits);
    }
}

// ---- Through the proxy ---------------------------------------------------------

class WebSocketRecordingTest : public ProxyTestBase {
protected:
    std::string wsUrl(uint16_t port, const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + "/ws";
    }

    // The flow of `url` once its tunnel ended, with its messages.
    std::shared_ptr<ostra::flow::Flow> finishedFlow(const std::string& url)
    {
        const auto events = waitForFlow(url, Kind::tunnelEnd);
        if (events.empty())
            return nullptr;
        return events[0].flow;
    }

    static std::vector<WebSocketFrame> framesOf(const std::shared_ptr<ostra::flow::Flow>& flow)
    {
        const auto log = flow ? flow->webSocket() : nullptr;
        return log ? log->from(0) : std::vector<WebSocketFrame>();
    }
};

template <class Ws>
std::string roundTrip(Ws& ws, const std::string& message, bool text = true)
{
    ws.text(text);
    ws.write(asio::buffer(message));
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(ws.got_text(), text);
    return beast::buffers_to_string(buffer.data());
}

TEST_F(WebSocketRecordingTest, RecordsMessagesAndControlFramesBothWays)
{
    EchoOptions options;
    options.fragment = true;
    EchoWebSocketOrigin origin(options);
    const std::string url = wsUrl(origin.port());
    const std::string binary("\x00\x01\x02\xFF\xFE", 5);
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(beast::http::field::origin, "https://app.test"); }));
        ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
        EXPECT_EQ(roundTrip(ws, "hello, server"), "hello, server");
        EXPECT_EQ(roundTrip(ws, binary, false), binary);
        // The client's own fragments, a ping between them.
        ws.text(true);
        ws.write_some(false, asio::buffer(std::string("frag")));
        ws.ping("are you there");
        ws.write_some(true, asio::buffer(std::string("mented")));
        beast::flat_buffer buffer;
        ws.read(buffer); // the pong is taken on the way
        EXPECT_EQ(beast::buffers_to_string(buffer.data()), "fragmented");
        ws.close(websocket::close_reason(websocket::close_code::going_away, "done"));
    }
    const auto flow = finishedFlow(url);
    ASSERT_TRUE(flow);
    const auto frames = framesOf(flow);
    EXPECT_EQ(
        describe(ofDirection(frames, WebSocketDirection::outbound)),
        (std::vector<std::string> {"text:hello, server", "binary:" + binary, "ping:are you there", "text:fragmented",
                                   "close:\x03\xE9"
                                   "done"}));
    // The server's echoes came in three frames each.
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::inbound)),
              (std::vector<std::string> {"text:hello, server", "binary:" + binary, "pong:are you there",
                                         "text:fragmented", "close:\x03\xE9"}));

    // What the application reads through the C entry points.
    ostra_flow handle {flow};
    ostra_websocket_statistics statistics = ostra_flow_get_websocket_statistics(&handle);
    ASSERT_NE(statistics.origin, nullptr);
    EXPECT_EQ(std::string(statistics.origin, statistics.origin_len), "https://app.test");
    EXPECT_EQ(statistics.outbound_messages, 3);
    EXPECT_EQ(statistics.inbound_messages, 3);
    EXPECT_EQ(statistics.outbound_control_frames, 2);
    EXPECT_EQ(statistics.inbound_control_frames, 2);
    EXPECT_EQ(statistics.duration, flow->durationNanos()); // ended: it stays
    EXPECT_GT(statistics.duration, 0);
    ostra_websocket_statistics_free(&statistics);
    EXPECT_EQ(statistics.origin, nullptr);
}

TEST_F(WebSocketRecordingTest, InflatesPermessageDeflateWithAndWithoutContextTakeover)
{
    struct Case {
        const char* name;
        bool serverNoTakeover;
        bool clientNoTakeover;
        int serverWindowBits;
    } cases[] = {
        {"context takeover", false, false, 15},
        {"no context takeover either way, small server window", true, true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        websocket::permessage_deflate serverDeflate;
        serverDeflate.server_enable = true;
        serverDeflate.server_no_context_takeover = c.serverNoTakeover;
        serverDeflate.client_no_context_takeover = c.clientNoTakeover;
        serverDeflate.server_max_window_bits = c.serverWindowBits;
        serverDeflate.msg_size_threshold = 0;
        EchoOptions options;
        options.deflate = serverDeflate;
        options.fragment = true;
        EchoWebSocketOrigin origin(options);
        const std::string url = wsUrl(origin.port());
        const std::string message = "{\"event\": \"tick\", \"payload\": \"the same words again and again\"}";
        {
            asio::io_context io;
            tcp::socket socket(io);
            socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
            websocket::stream<tcp::socket> ws(std::move(socket));
            websocket::permessage_deflate clientDeflate;
            clientDeflate.client_enable = true;
            clientDeflate.msg_size_threshold = 0;
            ws.set_option(clientDeflate);
            ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(roundTrip(ws, message), message);
            EXPECT_EQ(roundTrip(ws, std::string(5000, 'q'), false), std::string(5000, 'q'));
            ws.close(websocket::close_code::normal);
        }
        const auto flow = finishedFlow(url);
        ASSERT_TRUE(flow);
        const auto extensions = headerValue(flow->response()->headers, "Sec-WebSocket-Extensions");
        EXPECT_NE(extensions.find("permessage-deflate"), std::string::npos);
        EXPECT_EQ(extensions.find("server_no_context_takeover") != std::string::npos, c.serverNoTakeover);
        const std::vector<std::string> expected {"text:" + message, "text:" + message, "text:" + message,
                                                 "binary:" + std::string(5000, 'q'), "close:\x03\xE8"};
        const auto frames = framesOf(flow);
        EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::outbound)), expected);
        EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::inbound)), expected);
    }
}

TEST_F(WebSocketRecordingTest, CutsMessagesAtTheRecordLimitAndCountsThemAll)
{
    ostra_set_message_body_record_limit_bytes(64 * 1024);
    websocket::permessage_deflate serverDeflate;
    serverDeflate.server_enable = true;
    serverDeflate.msg_size_threshold = 0;
    EchoOptions options;
    options.deflate = serverDeflate;
    EchoWebSocketOrigin origin(options);
    const std::string url = wsUrl(origin.port());
    std::string large(300 * 1024, 'a');
    for (size_t i = 0; i < large.size(); i += 1000)
        large[i] = static_cast<char>('a' + i % 26);
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        websocket::stream<tcp::socket> ws(std::move(socket));
        websocket::permessage_deflate clientDeflate;
        clientDeflate.client_enable = true;
        clientDeflate.msg_size_threshold = 0;
        ws.set_option(clientDeflate);
        ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
        EXPECT_EQ(roundTrip(ws, large), large);
        EXPECT_EQ(roundTrip(ws, "small after large"), "small after large");
        ws.close(websocket::close_code::normal);
    }
    const auto flow = finishedFlow(url);
    ASSERT_TRUE(flow);
    const std::vector<std::string> expected {"text:" + large.substr(0, 64 * 1024) + " [cut]", "text:small after large",
                                             "close:\x03\xE8"};
    const auto frames = framesOf(flow);
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::outbound)), expected);
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::inbound)), expected);
    const auto counters = flow->webSocket()->counters();
    EXPECT_EQ(counters.outboundMessages, 2);
    EXPECT_EQ(counters.inboundMessages, 2);
    EXPECT_EQ(counters.outboundControlFrames, 1);
    EXPECT_EQ(counters.inboundControlFrames, 1);
}

TEST_F(WebSocketRecordingTest, RecordsASecureWebSocketInsideAnInterceptedTunnel)
{
    EchoOptions options;
    options.tls = true;
    EchoWebSocketOrigin origin(options);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
        asio::write(socket, asio::buffer(connect));
        std::string answer;
        asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n");
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;

        ssl::context context(ssl::context::tls_client);
        context.load_verify_file(authorities().proxyPemPath);
        context.set_verify_mode(ssl::verify_peer);
        websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), context);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ws.next_layer().native_handle()), "127.0.0.1");
        ws.next_layer().handshake(ssl::stream_base::client);
        ws.handshake(authority, "/ws");
        EXPECT_EQ(roundTrip(ws, "over TLS"), "over TLS");
        EXPECT_EQ(roundTrip(ws, std::string("\x01\x02", 2), false), std::string("\x01\x02", 2));
        ws.close(websocket::close_code::normal);
    }
    const auto flow = finishedFlow(wsUrl(origin.port(), "https"));
    ASSERT_TRUE(flow);
    const std::vector<std::string> expected {"text:over TLS", "binary:\x01\x02", "close:\x03\xE8"};
    const auto frames = framesOf(flow);
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::outbound)), expected);
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::inbound)), expected);
}

// Raw frames both ways: the relay passes every byte as it came, also after
// the recorder gave up on a direction.
TEST_F(WebSocketRecordingTest, RelaysEveryByteAsItCameAndStopsRecordingOnlyTheBrokenDirection)
{
    const std::string toClient = frame(kText, "first", false) + frame(kBinary, std::string(300, '\x07'), false)
                                 + frame(kText, "pa", false, false) + frame(kContinuation, "rts", false)
                                 + frame(kClose, "\x03\xE8", false);
    const std::string toServer = frame(kText, "one", true) + frame(0x5, "reserved opcode", true)
                                 + frame(kText, "not recorded, still relayed", true) + std::string("\x00\xFF\x13", 3);
    // Handed over by the origin's thread once the client's end reached it.
    auto receivedAll = std::make_shared<std::promise<std::string>>();
    std::future<std::string> received = receivedAll->get_future();
    Origin origin([&toClient, receivedAll](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
        co_await c.send(toClient);
        std::string bytes = c.takePending();
        std::array<uint8_t, 4096> buffer;
        for (;;) {
            const size_t n = co_await c.stream().readSome(buffer);
            if (n == 0)
                break;
            bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
        receivedAll->set_value(std::move(bytes));
        co_return false;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/raw";
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port())
                            + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 101);
    EXPECT_EQ(client.receiveExactly(toClient.size()), toClient);
    ASSERT_TRUE(client.send(toServer));
    client.shutdownSend();
    EXPECT_TRUE(client.closedByPeer());

    const auto flow = finishedFlow(url);
    ASSERT_TRUE(flow);
    ASSERT_EQ(received.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(received.get(), toServer);
    const auto frames = framesOf(flow);
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::outbound)), std::vector<std::string> {"text:one"});
    EXPECT_EQ(describe(ofDirection(frames, WebSocketDirection::inbound)),
              (std::vector<std::string> {"text:first", "binary:" + std::string(300, '\x07'), "text:parts",
                                         "close:\x03\xE8"}));
}

TEST_F(WebSocketRecordingTest, LeavesOtherUpgradesAndRefusedHandshakesUnparsed)
{
    Origin origin([](OriginConnection& c) -> asio::awaitable<bool> {
        if (c.request().head.target == "/other") {
            co_await c.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n");
            co_await c.send(frame(kText, "looks like a frame", false));
        } else {
            co_await c.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        co_return false;
    });
    for (const std::string path : {"/other", "/refused"}) {
        SCOPED_TRACE(path);
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + path;
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: "
                                + (path == "/other" ? "h2c" : "websocket") + "\r\n\r\n"));
        ASSERT_TRUE(client.readResponse());
        client.shutdownSend();
        EXPECT_TRUE(client.closedByPeer());
        const auto flow = finishedFlow(url);
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->webSocket(), nullptr);
        ostra_flow handle {flow};
        ostra_websocket_statistics statistics = ostra_flow_get_websocket_statistics(&handle);
        EXPECT_EQ(statistics.inbound_messages, 0);
        // A refused WebSocket handshake still is a WebSocket flow; the other upgrade is not.
        EXPECT_EQ(statistics.duration < 0, path == "/other");
        ostra_websocket_statistics_free(&statistics);
    }
}

// ---- The C entry points --------------------------------------------------------

std::vector<std::string> poll(const ostra_websocket_messages* messages, int64_t start,
                              std::optional<size_t> limit = std::nullopt)
{
    ostra_websocket_message_view_vec views = limit ? ostra_websocket_messages_poll_limited(messages, start, *limit)
                                                   : ostra_websocket_messages_poll(messages, start);
    EXPECT_NE(views.ptr, nullptr);
    std::vector<std::string> out;
    for (size_t i = 0; i < views.len; ++i) {
        const auto& v = views.ptr[i];
        out.push_back(std::to_string(v.type) + "/" + std::to_string(v.direction) + ":"
                      + std::string(reinterpret_cast<const char*>(v.data.start), v.data.len)
                      + (v.time_present ? "" : " (no time)"));
    }
    ostra_websocket_message_views_free(&views);
    EXPECT_EQ(views.ptr, nullptr);
    return out;
}

WebSocketFrame makeFrame(WebSocketFrameType type, WebSocketDirection direction, std::string payload,
                         std::optional<uint64_t> time = 1'700'000'000'000)
{
    WebSocketFrame f;
    f.type = type;
    f.direction = direction;
    f.payload = std::make_shared<const std::string>(std::move(payload));
    f.timeMillis = time;
    return f;
}

TEST(WebSocketMessagesFfi, HandlesPollFromTheirOwnPlaceAndSeeLaterMessages)
{
    auto flow = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    ostra_flow handle {flow};
    EXPECT_EQ(ostra_flow_get_websocket_messages(nullptr), nullptr);
    // Made before the connection became a WebSocket.
    ostra_websocket_messages* first = ostra_flow_get_websocket_messages(&handle);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(poll(first, 0).empty());

    auto log = flow->ensureWebSocket();
    log->append(makeFrame(WebSocketFrameType::text, WebSocketDirection::outbound, "a"));
    log->append(makeFrame(WebSocketFrameType::binary, WebSocketDirection::inbound, "b", std::nullopt));
    EXPECT_EQ(poll(first, 0), (std::vector<std::string> {"0/1:a", "1/0:b (no time)"}));
    EXPECT_EQ(poll(first, 1), std::vector<std::string> {"1/0:b (no time)"});
    EXPECT_TRUE(poll(first, 2).empty());
    EXPECT_EQ(poll(first, -5).size(), 2u);

    ostra_websocket_messages_clear(first);
    EXPECT_TRUE(poll(first, 0).empty());
    log->append(makeFrame(WebSocketFrameType::close, WebSocketDirection::inbound, "\x03\xE8"));
    EXPECT_EQ(poll(first, 0), std::vector<std::string> {"4/0:\x03\xE8"});

    // The clear dropped the flow's first two messages for every later reader.
    ostra_websocket_messages* second = ostra_flow_get_websocket_messages(&handle);
    EXPECT_EQ(poll(second, 0), std::vector<std::string> {"4/0:\x03\xE8"});

    // A polled payload outlives the handle, the flow and the batch that gave it.
    ostra_websocket_message_view_vec views = ostra_websocket_messages_poll(second, 0);
    Bytes kept = views.ptr[0].data.vtable->clone(&views.ptr[0].data);
    ostra_websocket_message_views_free(&views);
    ostra_websocket_messages_free(first);
    ostra_websocket_messages_free(second);
    log.reset();
    handle.flow.reset();
    flow.reset();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.start), kept.len), "\x03\xE8");
    ostra_bytes_free(&kept);
}

// A reader as the application's poller is one: it asks for the messages
// after those it has received so far.
struct CountingReader {
    ostra_websocket_messages* handle;
    int64_t received = 0;
    std::vector<std::string> take()
    {
        auto out = poll(handle, received);
        received += static_cast<int64_t>(out.size());
        return out;
    }
};

TEST(WebSocketMessagesFfi, AClearDropsTheMessagesForEveryReaderAndEachStillSeesLaterOnesOnce)
{
    auto flow = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    ostra_flow handle {flow};
    auto log = flow->ensureWebSocket();
    const auto append = [&](std::string payload) {
        log->append(makeFrame(WebSocketFrameType::text, WebSocketDirection::inbound, std::move(payload)));
    };
    append("a");
    append("b");
    std::weak_ptr<const std::string> firstPayload = log->from(0).front().payload;

    CountingReader clearing {ostra_flow_get_websocket_messages(&handle)};
    CountingReader upToDate {ostra_flow_get_websocket_messages(&handle)};
    CountingReader behind {ostra_flow_get_websocket_messages(&handle)};
    EXPECT_EQ(clearing.take().size(), 2u);
    EXPECT_EQ(upToDate.take().size(), 2u);
    EXPECT_EQ(poll(behind.handle, 0).size(), 2u); // read, but not counted: it is one behind below
    behind.received = 1;
    append("c"); // arrives before the clear: dropped unseen

    ostra_websocket_messages_clear(clearing.handle);
    clearing.received = 0; // its poller counts from 0 again
    EXPECT_TRUE(firstPayload.expired());
    EXPECT_TRUE(log->from(0).empty()); // archives and search no longer find them
    EXPECT_EQ(log->counters().inboundMessages, 3);

    append("d");
    append("e");
    const std::vector<std::string> later {"0/0:d", "0/0:e"};
    EXPECT_EQ(clearing.take(), later);
    EXPECT_EQ(upToDate.take(), later);
    EXPECT_EQ(behind.take(), later);
    CountingReader newcomer {ostra_flow_get_websocket_messages(&handle)};
    EXPECT_EQ(newcomer.take(), later);

    append("f");
    for (auto* reader : {&clearing, &upToDate, &behind, &newcomer}) {
        EXPECT_EQ(reader->take(), std::vector<std::string> {"0/0:f"});
        EXPECT_TRUE(reader->take().empty());
        ostra_websocket_messages_free(reader->handle);
    }
}

TEST(WebSocketMessagesFfi, LimitedPollsTakeSlicesInOrder)
{
    auto flow = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    ostra_flow handle {flow};
    auto log = flow->ensureWebSocket();
    for (const char* payload : {"a", "b", "c", "d", "e"})
        log->append(makeFrame(WebSocketFrameType::text, WebSocketDirection::outbound, payload));
    ostra_websocket_messages* messages = ostra_flow_get_websocket_messages(&handle);
    struct Case {
        int64_t start;
        size_t limit;
        std::vector<std::string> polled;
    } cases[] = {
        {0, 2, {"0/1:a", "0/1:b"}},
        {2, 2, {"0/1:c", "0/1:d"}},
        {4, 2, {"0/1:e"}},
        {5, 2, {}},
        {3, 0, {}},
        {-1, 1, {"0/1:a"}},
        {1, SIZE_MAX, {"0/1:b", "0/1:c", "0/1:d", "0/1:e"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(poll(messages, c.start, c.limit), c.polled) << c.start << " " << c.limit;
    // The limit counts from the handle's place after a clear.
    ostra_websocket_messages_clear(messages);
    log->append(makeFrame(WebSocketFrameType::text, WebSocketDirection::outbound, "f"));
    log->append(makeFrame(WebSocketFrameType::text, WebSocketDirection::outbound, "g"));
    EXPECT_EQ(poll(messages, 0, 1), std::vector<std::string> {"0/1:f"});
    EXPECT_EQ(poll(messages, 1, 1), std::vector<std::string> {"0/1:g"});
    ostra_websocket_message_view_vec none = ostra_websocket_messages_poll_limited(nullptr, 0, 1);
    EXPECT_EQ(none.len, 0u);
    ostra_websocket_messages_free(messages);
}

std::string preview(uint32_t type, std::string_view payload)
{
    ostra_boxed_str text = ostra_websocket_message_preview(type, reinterpret_cast<const uint8_t*>(payload.data()),
                                                           payload.size());
    std::string out(text.ptr ? text.ptr : "", text.len);
    ostra_boxed_str_free(text.ptr, text.len);
    return out;
}

TEST(WebSocketMessagesFfi, PreviewsFitOneLine)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string longText = std::string(300, 'x');
    std::string e300;
    for (int i = 0; i < 300; ++i)
        e300 += "\xC3\xA9"; // é
    std::string e256;
    for (int i = 0; i < 256; ++i)
        e256 += "\xC3\xA9";
    struct Case {
        uint32_t type;
        std::string payload;
        std::string expected;
    } cases[] = {
        {0, "  hello\n\n  world\t!  ", "hello world !"},
        {0, "", ""},
        {0, "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {0, longText, std::string(256, 'x') + ellipsis},
        {0, std::string(256, 'x') + "   \n", std::string(256, 'x')},
        {0, e300, e256 + ellipsis},
        {1, "", "Binary (0 bytes)"},
        {1, std::string("\x00\xAB", 2), "Binary (2 bytes): 00 ab"},
        {1, std::string(17, '\x10'), "Binary (17 bytes): 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 10 " + ellipsis},
        {2, "x", "Ping"},
        {3, "", "Pong"},
        {4, "\x03", "Close"},
        {4,
         "\x03\xE8"
         "bye",
         "Close (1000)"},
        {9, "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(preview(c.type, c.payload), c.expected);
    }
}

TEST(WebSocketMessagesFfi, DetectsAndPrettyPrintsJsonAndXml)
{
    struct Case {
        std::string text;
        uint32_t format;
    } cases[] = {
        {"{\"a\": [1, 2]}", 1},
        {"  [true]", 1},
        {"{\"a\": ", 0},
        {"42", 0},
        {"<a><b>x</b></a>", 2},
        {"<?xml version=\"1.0\"?><r/>", 2},
        {"<a><b></a>", 0},
        {"hello", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            ostra_websocket_message_text_format_detect(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
            c.format);
    }
    const ostra_formatting_options options {false, 2, 80};
    auto pretty = [&](const std::string& text, uint32_t format, std::string* error) {
        ostra_error* err = nullptr;
        ostra_boxed_str out = ostra_websocket_message_text_pretty_print(reinterpret_cast<const uint8_t*>(text.data()),
                                                                        text.size(), format, options, &err);
        if (err) {
            ostra_boxed_str message = ostra_error_msg(err);
            error->assign(message.ptr, message.len);
            ostra_boxed_str_free(message.ptr, message.len);
            ostra_error_free(err);
        }
        std::string result(out.ptr ? out.ptr : "", out.len);
        ostra_boxed_str_free(out.ptr, out.len);
        return result;
    };
    std::string error;
    EXPECT_EQ(pretty("{\"a\":{\"b\":1}}", 1, &error), "{\n  \"a\": {\n    \"b\": 1\n  }\n}");
    EXPECT_TRUE(error.empty());
    EXPECT_NE(pretty("<a><b>x</b></a>", 2, &error).find("\n  <b>x</b>"), std::string::npos);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(pretty("{", 1, &error), "");
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_EQ(pretty("{}", 7, &error), "");
    EXPECT_FALSE(error.empty());
}

} // namespace
