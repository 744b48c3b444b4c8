// The guard in front of nghttp2 towards clients: a field nghttp2 could not
// decode becomes a mark on its stream, and everything else passes as it
// came, however the bytes are split.

#include "proxy/Http2HeaderGuard.h"

#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ostra::proxy::Http2HeaderGuard;

struct GuardedRequest {
    std::string path;
    std::string hugeValue; // empty: none
};

// What an nghttp2 client sends for `requests`, one stream each, with
// padded HEADERS frames and a priority on each.
std::string clientBytes(const std::vector<GuardedRequest>& requests)
{
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(
        callbacks, [](nghttp2_session*, const uint8_t* data, size_t length, int, void* user) -> ssize_t {
            static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), length);
            return static_cast<ssize_t>(length);
        });
    nghttp2_session_callbacks_set_select_padding_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, size_t maxLength, void*) -> ssize_t {
            return static_cast<ssize_t>(std::min(frame->hd.length + 10, maxLength));
        });
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_max_send_header_block_length(option, 1024 * 1024);
    std::string out;
    nghttp2_session* session = nullptr;
    nghttp2_session_client_new2(&session, callbacks, &out, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
    for (const GuardedRequest& request : requests) {
        std::vector<std::pair<std::string, std::string>> fields {
            {":method", "GET"}, {":scheme", "https"}, {":authority", "example.test"}, {":path", request.path}};
        if (!request.hugeValue.empty())
            fields.emplace_back("x-huge", request.hugeValue);
        fields.emplace_back("x-after", "kept");
        std::vector<nghttp2_nv> nv;
        for (auto& [name, value] : fields)
            nv.push_back({reinterpret_cast<uint8_t*>(name.data()), reinterpret_cast<uint8_t*>(value.data()),
                          name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
        nghttp2_priority_spec priority;
        nghttp2_priority_spec_init(&priority, 0, 32, 0);
        nghttp2_submit_request(session, &priority, nv.data(), nv.size(), nullptr, nullptr);
        EXPECT_EQ(nghttp2_session_send(session), 0);
    }
    nghttp2_session_del(session);
    return out;
}

struct GuardReceived {
    std::map<int32_t, std::map<std::string, std::string>> fields;
    std::map<int32_t, bool> marked;
    bool failed = false;
};

// Hands `bytes` to an nghttp2 server session as the proxy's does.
GuardReceived serverReads(const std::string& bytes)
{
    GuardReceived received;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                      const uint8_t* value, size_t valueLength, uint8_t, void* user) {
            static_cast<GuardReceived*>(user)
                ->fields[frame->hd.stream_id][std::string(reinterpret_cast<const char*>(name), nameLength)] =
                std::string(reinterpret_cast<const char*>(value), valueLength);
            return 0;
        });
    nghttp2_session_callbacks_set_on_invalid_header_callback(
        callbacks, [](nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                      const uint8_t*, size_t, uint8_t, void* user) {
            if (std::string_view(reinterpret_cast<const char*>(name), nameLength) == Http2HeaderGuard::kOversizedMarker)
                static_cast<GuardReceived*>(user)->marked[frame->hd.stream_id] = true;
            return 0;
        });
    nghttp2_session* session = nullptr;
    nghttp2_session_server_new(&session, callbacks, &received);
    nghttp2_session_callbacks_del(callbacks);
    received.failed = nghttp2_session_mem_recv(session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
                      != static_cast<ssize_t>(bytes.size());
    // A connection error would have queued a GOAWAY.
    received.failed = received.failed || !nghttp2_session_want_read(session);
    nghttp2_session_del(session);
    return received;
}

std::string throughGuard(const std::string& bytes, size_t pieceSize)
{
    Http2HeaderGuard guard(NGHTTP2_CLIENT_MAGIC_LEN);
    std::string out;
    // One buffer for every piece, as the frontend keeps it: nothing of a
    // piece stays in it for the next.
    std::string passed;
    for (size_t i = 0; i < bytes.size(); i += pieceSize) {
        guard.passInto(std::string_view(bytes).substr(i, pieceSize), passed);
        out += passed;
    }
    EXPECT_EQ(guard.heldBytes(), 0u);
    return out;
}

TEST(Http2HeaderGuardTest, AFieldTooLargeToDecodeBecomesAMarkOnItsStreamAlone)
{
    struct Case {
        const char* name;
        std::string huge;
        bool rewritten;
    };
    // Printable text of every kind, so that codes of many lengths decode.
    const auto text = [](size_t size) {
        std::string out;
        for (size_t i = 0; i < size; ++i)
            out.push_back(static_cast<char>('!' + i * 7 % 94)); // no space: nghttp2 refuses one at the ends
        return out;
    };
    const size_t limit = Http2HeaderGuard::kMaxFieldBytes - std::string_view("x-huge").size();
    const std::vector<Case> cases {
        {"no large field", "", false},
        {"a field under the limit", std::string(40000, 'b'), false},
        {"a field over it", std::string(100000, 'b'), true},
        // nghttp2 Huffman-codes these: they are judged as they decode.
        {"one whose Huffman code is short but decodes under the limit", std::string(60000, 'b'), false},
        {"one whose Huffman code is short but decodes over it", std::string(70000, 'b'), true},
        {"text decoding to the limit exactly", text(limit), false},
        {"text decoding to one byte more", text(limit + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = clientBytes({{"/one", ""}, {"/two", c.huge}, {"/three", ""}});
        std::string whole;
        for (const size_t piece : {bytes.size(), size_t {1}, size_t {7}, size_t {16385}}) {
            SCOPED_TRACE(piece);
            const std::string out = throughGuard(bytes, piece);
            if (whole.empty())
                whole = out;
            EXPECT_EQ(out, whole); // however it was split
        }
        EXPECT_EQ(whole == bytes, !c.rewritten);
        GuardReceived received = serverReads(whole);
        EXPECT_FALSE(received.failed);
        EXPECT_EQ(received.fields[1][":path"], "/one");
        EXPECT_EQ(received.fields[5][":path"], "/three");
        EXPECT_EQ(received.fields[5]["x-after"], "kept");
        EXPECT_EQ(received.fields[3]["x-after"], "kept");
        EXPECT_EQ(received.marked[3], c.rewritten);
        EXPECT_EQ(received.fields[3].count("x-huge"), c.huge.empty() || c.rewritten ? 0u : 1u);
    }
}

TEST(Http2HeaderGuardTest, WhatItCannotReadPassesAsItCame)
{
    const std::string preface(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN);
    const auto frame = [](uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
        std::string out {static_cast<char>(payload.size() >> 16), static_cast<char>(payload.size() >> 8),
                         static_cast<char>(payload.size()), static_cast<char>(type), static_cast<char>(flags)};
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(stream >> shift));
        return out + payload;
    };
    const std::string hugeLiteral = std::string("\x00\x01x\x7f", 4); // a length that never ends
    const std::vector<std::pair<const char*, std::string>> cases {
        {"malformed HPACK", preface + frame(1, 0x5, 1, hugeLiteral)},
        {"a HEADERS frame whose padding is longer than it", preface + frame(1, 0xC, 1, std::string("\x09\x82", 2))},
        {"a block broken off by another frame",
         preface + frame(1, 0x1, 1, std::string("\x82", 1)) + frame(6, 0, 0, std::string(8, 'p'))},
        {"a frame larger than we allow", preface + frame(1, 0x5, 1, std::string(20000, '\x82'))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(throughGuard(bytes, bytes.size()), bytes);
        EXPECT_EQ(throughGuard(bytes, 3), bytes);
    }
}

// A block that never ends is held only up to the bound; then nothing more
// passes, so that the connection can be ended.
TEST(Http2HeaderGuardTest, AnEndlessHeaderBlockIsHeldOnlyUpToItsBound)
{
    const std::string preface(NGHTTP2_CLIENT_MAGIC, NGHTTP2_CLIENT_MAGIC_LEN);
    const auto frame = [](uint8_t type, uint8_t flags, const std::string& payload) {
        std::string out {static_cast<char>(payload.size() >> 16),
                         static_cast<char>(payload.size() >> 8),
                         static_cast<char>(payload.size()),
                         static_cast<char>(type),
                         static_cast<char>(flags),
                         0,
                         0,
                         0,
                         1};
        return out + payload;
    };
    Http2HeaderGuard guard(NGHTTP2_CLIENT_MAGIC_LEN);
    std::string out = guard.pass(preface + frame(1, 0, std::string("\x82", 1)));
    size_t held = 0;
    const std::string continuation = frame(9, 0, std::string(1024, '\x82'));
    for (size_t sent = 0; sent < 2 * Http2HeaderGuard::kMaxBlockBytes; sent += continuation.size()) {
        out += guard.pass(continuation);
        held = std::max(held, guard.heldBytes());
    }
    EXPECT_TRUE(guard.overflowed());
    EXPECT_EQ(out, preface);
    // The frames as they came and their fragments joined.
    EXPECT_LE(held, 2 * (Http2HeaderGuard::kMaxBlockBytes + continuation.size()));
    EXPECT_EQ(guard.heldBytes(), 0u);
    // A settings frame after it passes no more either.
    EXPECT_EQ(guard.pass(frame(4, 0, "")), "");
}

} // namespace
