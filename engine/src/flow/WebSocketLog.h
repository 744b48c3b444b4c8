#pragma once

// The messages of one WebSocket connection, appended by the relay's worker
// while pollers on the main thread read them. Payloads are shared, never
// copied on read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostra::flow {

// Engine values of frame kinds and directions.
enum class WebSocketFrameType : uint32_t { text = 0, binary = 1, ping = 2, pong = 3, close = 4 };
// inbound: server to client; outbound: client to server.
enum class WebSocketDirection : uint32_t { inbound = 0, outbound = 1 };

// One message (fragments reassembled, permessage-deflate inflated) or one
// control frame.
struct WebSocketFrame {
    WebSocketFrameType type = WebSocketFrameType::text;
    WebSocketDirection direction = WebSocketDirection::inbound;
    std::optional<uint64_t> timeMillis;         // since 1970
    std::shared_ptr<const std::string> payload; // never null once appended
    bool payloadTruncated = false;              // cut at the body record limit
    // The whole payload's length (inflated when compressed), counted past
    // the cut; as far as it was read when recording ended within it. None
    // for frames read back from an archive or HAR.
    std::optional<uint64_t> payloadLength;
};

class WebSocketLog {
public:
    struct Counters {
        int64_t inboundMessages = 0;
        int64_t outboundMessages = 0;
        int64_t inboundControlFrames = 0;
        int64_t outboundControlFrames = 0;
    };

    void append(WebSocketFrame frame);
    // Indices count every frame ever appended, dropped ones included, so a
    // reader's place survives another reader's drop. At most `limit` frames
    // held from `index` on (from the first one held when `index` was
    // dropped); `first` gets the index of the first frame answered.
    std::vector<WebSocketFrame> from(size_t index, size_t limit = SIZE_MAX, size_t* first = nullptr) const;
    // One past the last frame's index.
    size_t size() const;
    // Forgets every frame held now (their memory goes once no reader shares
    // a payload) and answers size(). The counters still count them.
    size_t dropAll();
    Counters counters() const;

private:
    mutable std::mutex mutex_;
    std::vector<WebSocketFrame> frames_;
    size_t dropped_ = 0; // frames before frames_[0]
    Counters counters_;
};

inline bool isControl(WebSocketFrameType type)
{
    return type == WebSocketFrameType::ping || type == WebSocketFrameType::pong || type == WebSocketFrameType::close;
}

} // namespace ostra::flow
