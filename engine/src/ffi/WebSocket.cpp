// The WebSocket messages of a flow as the application polls them.

#include "ffi/Boundary.h"
#include "flow/Flow.h"
#include "format/FormatOptions.h"
#include "format/Formatter.h"
#include "json/JsonDocument.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct ostra_websocket_messages {
    std::shared_ptr<ostra::flow::Flow> flow;
    // The log index of this reader's message 0. A poll moves it on past
    // messages another reader's clear dropped, so that the caller's count
    // of messages received still leads to the next one.
    mutable std::atomic<size_t> offset {0};
};

namespace {

using ostra::flow::WebSocketFrameType;

constexpr size_t kMessagePreviewCharacters = 256;
constexpr size_t kPreviewHexBytes = 16;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6"; // …

// The text on one line: white space runs as one space, none at either end,
// at most kMessagePreviewCharacters characters. Reads no further than it needs.
std::string textPreview(std::string_view text)
{
    std::string out;
    size_t characters = 0;
    bool space = false;
    for (size_t at = 0; at < text.size();) {
        const auto step = ostra::utf8Step(text, at);
        at += step.length;
        if (ostra::isCWhitespaceCodePoint(step.codePoint)) {
            space = characters > 0;
            continue;
        }
        if (characters + (space ? 1 : 0) >= kMessagePreviewCharacters) {
            out += kEllipsis;
            return out;
        }
        if (space) {
            out += ' ';
            ++characters;
            space = false;
        }
        ostra::appendCodePoint(step.codePoint, out);
        ++characters;
    }
    return out;
}

std::string binaryPreview(std::string_view bytes)
{
    std::string out = "Binary (" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
    if (bytes.empty())
        return out;
    out += ':';
    for (size_t i = 0; i < std::min(bytes.size(), kPreviewHexBytes); ++i) {
        out += ' ';
        ostra::appendHexByte(out, static_cast<unsigned char>(bytes[i]), ostra::HexCase::lower);
    }
    if (bytes.size() > kPreviewHexBytes) {
        out += ' ';
        out += kEllipsis;
    }
    return out;
}

std::string closePreview(std::string_view payload)
{
    if (payload.size() < 2)
        return "Close";
    const unsigned code = (unsigned(static_cast<uint8_t>(payload[0])) << 8) | static_cast<uint8_t>(payload[1]);
    return "Close (" + std::to_string(code) + ")";
}

uint32_t detectMessageFormat(std::string_view text)
{
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size() && ostra::isCWhitespace(text[at]))
        ++at;
    if (at == text.size())
        return 0;
    try {
        if (text[at] == '{' || text[at] == '[') {
            ostra::json::Document::parse(text);
            return 1;
        }
        if (text[at] == '<') {
            ostra::formatXml(text, ostra::FormatOptions {});
            return 2;
        }
    } catch (const ostra::EngineFailure&) {
        return 0; // not well-formed: no format
    }
    return 0;
}

} // namespace

extern "C" {

ostra_websocket_messages* ostra_flow_get_websocket_messages(const ostra_flow* flow)
{
    if (!flow || !flow->flow)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_websocket_messages*>(nullptr),
                          [&] { return new ostra_websocket_messages {flow->flow}; });
}

ostra_websocket_message_view_vec ostra_websocket_messages_poll(const ostra_websocket_messages* messages,
                                                               int64_t start_index)
{
    return ostra_websocket_messages_poll_limited(messages, start_index, SIZE_MAX);
}

ostra_websocket_message_view_vec ostra_websocket_messages_poll_limited(const ostra_websocket_messages* messages,
                                                                       int64_t start_index, size_t max_count)
{
    const ostra_websocket_message_view_vec none {nullptr, 0, 0};
    if (!messages)
        return none;
    return ostra::guarded(nullptr, none, [&] {
        const auto log = messages->flow->webSocket();
        const size_t skip = static_cast<size_t>(std::max<int64_t>(start_index, 0));
        const size_t offset = messages->offset.load();
        std::vector<ostra::flow::WebSocketFrame> frames;
        // An index past the end finds nothing (and cannot wrap around).
        if (log && skip <= SIZE_MAX - offset) {
            size_t first = 0;
            frames = log->from(offset + skip, max_count, &first);
            messages->offset.fetch_add(first - (offset + skip));
        }
        auto* views = new ostra_websocket_message_view[frames.size()];
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& frame = frames[i];
            auto& view = views[i];
            std::memset(&view, 0, sizeof view);
            view.data = ostra::makeBytes(frame.payload, reinterpret_cast<const uint8_t*>(frame.payload->data()),
                                         frame.payload->size());
            view.type = static_cast<uint32_t>(frame.type);
            view.direction = static_cast<uint32_t>(frame.direction);
            view.time_present = frame.timeMillis.has_value();
            view.time = frame.timeMillis.value_or(0);
        }
        return ostra_websocket_message_view_vec {views, frames.size(), frames.size()};
    });
}

void ostra_websocket_message_views_free(ostra_websocket_message_view_vec* views)
{
    if (!views || !views->ptr)
        return;
    for (size_t i = 0; i < views->len; ++i)
        ostra_bytes_free(&views->ptr[i].data);
    delete[] views->ptr;
    *views = ostra_websocket_message_view_vec {nullptr, 0, 0};
}

void ostra_websocket_messages_clear(ostra_websocket_messages* messages)
{
    if (!messages)
        return;
    const auto log = messages->flow->webSocket();
    messages->offset.store(log ? log->dropAll() : 0);
}

void ostra_websocket_messages_free(ostra_websocket_messages* messages)
{
    delete messages;
}

ostra_boxed_str ostra_websocket_message_preview(uint32_t type, const uint8_t* data, size_t len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const std::string_view payload = ostra::textOf(data, len);
        switch (static_cast<WebSocketFrameType>(type)) {
        case WebSocketFrameType::text:
            return ostra::boxString(textPreview(payload));
        case WebSocketFrameType::binary:
            return ostra::boxString(binaryPreview(payload));
        case WebSocketFrameType::ping:
            return ostra::boxString("Ping");
        case WebSocketFrameType::pong:
            return ostra::boxString("Pong");
        case WebSocketFrameType::close:
            return ostra::boxString(closePreview(payload));
        }
        return ostra::boxString("");
    });
}

uint32_t ostra_websocket_message_text_format_detect(const uint8_t* data, size_t len)
{
    return ostra::guarded(nullptr, uint32_t(0), [&] { return detectMessageFormat(ostra::textOf(data, len)); });
}

ostra_boxed_str ostra_websocket_message_text_pretty_print(const uint8_t* data, size_t len, uint32_t format,
                                                          ostra_formatting_options options, ostra_error** err)
{
    return ostra::guarded(err, ostra::noString(), [&] {
        const std::string_view text = ostra::textOf(data, len);
        const auto layout = ostra::FormatOptions::from(options);
        if (format == 1)
            return ostra::boxString(ostra::formatJson(text, layout));
        if (format == 2)
            return ostra::boxString(ostra::formatXml(text, layout));
        throw ostra::EngineFailure("unknown text format " + std::to_string(format));
    });
}

ostra_websocket_statistics ostra_flow_get_websocket_statistics(const ostra_flow* flow)
{
    const ostra_websocket_statistics none {nullptr, 0, 0, 0, 0, 0, -1};
    if (!flow || !flow->flow)
        return none;
    return ostra::guarded(nullptr, none, [&] {
        const auto& f = *flow->flow;
        const auto request = f.request();
        const auto log = f.webSocket();
        ostra_websocket_statistics out = none;
        if (request) {
            if (const auto origin = request->header("Origin")) {
                const ostra_boxed_str copy = ostra::boxString(*origin);
                out.origin = copy.ptr;
                out.origin_len = copy.len;
            }
        }
        if (log) {
            const auto counters = log->counters();
            out.inbound_messages = counters.inboundMessages;
            out.outbound_messages = counters.outboundMessages;
            out.inbound_control_frames = counters.inboundControlFrames;
            out.outbound_control_frames = counters.outboundControlFrames;
        }
        if (log || (request && request->isWebSocketHandshake()))
            out.duration = f.durationNanos();
        return out;
    });
}

void ostra_websocket_statistics_free(ostra_websocket_statistics* statistics)
{
    if (!statistics)
        return;
    if (statistics->origin)
        ostra_boxed_str_free(const_cast<char*>(statistics->origin), statistics->origin_len);
    statistics->origin = nullptr;
    statistics->origin_len = 0;
}

} // extern "C"

static_assert(sizeof(ostra_websocket_message_view) == 64);
static_assert(offsetof(ostra_websocket_message_view, data) == 0);
static_assert(offsetof(ostra_websocket_message_view, type) == 40);
static_assert(offsetof(ostra_websocket_message_view, direction) == 44);
static_assert(offsetof(ostra_websocket_message_view, time_present) == 48);
static_assert(offsetof(ostra_websocket_message_view, time) == 56);
static_assert(sizeof(ostra_websocket_statistics) == 56);
