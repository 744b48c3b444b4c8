#pragma once

// Records the messages of a WebSocket connection while the proxy relays its
// bytes: one recorder per direction reads the RFC 6455 frames out of a copy
// of what was relayed and appends each finished message or control frame to
// the flow's log. It never changes, holds back or answers for the relayed
// bytes; whatever it cannot read ends recording for its direction only.

#include "flow/WebSocketLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::http {
struct Message;
}

namespace ostra::flow {

class Flow;

// What a 101 response accepted of permessage-deflate (RFC 7692). Window bits
// 8 to 15; 15 when not named.
struct PerMessageDeflate {
    bool serverNoContextTakeover = false;
    bool clientNoContextTakeover = false;
    int serverMaxWindowBits = 15;
    int clientMaxWindowBits = 15;
};

// Reads the response's Sec-WebSocket-Extensions values (every field, in
// order); none when permessage-deflate was not accepted or its parameters
// cannot be read.
std::optional<PerMessageDeflate> negotiatedPerMessageDeflate(const std::vector<std::string_view>& values);

// Per direction and connection: payload bytes kept in all, and bytes
// inflated in all (kept or not). Past either, the message at hand is kept as
// cut and recording of the direction ends, so that neither a stream of large
// messages nor an endless compressed one can take the memory or the relay's
// thread.
struct WebSocketRecordingBudget {
    uint64_t keptBytes = 512ull * 1024 * 1024;
    uint64_t inflatedBytes = 4ull * 1024 * 1024 * 1024;
};

class WebSocketRecorder {
public:
    // Inflated text of one message beyond this is counted, not kept, even
    // without a record limit: a frame of a few kilobytes may inflate to
    // gigabytes, and what it keeps is memory the sender did not pay for.
    static constexpr size_t kInflatedLimitBytes = 16 * 1024 * 1024;

    using Budget = WebSocketRecordingBudget;

    // `recordLimit`: payload bytes kept per message, 0 for all of them.
    WebSocketRecorder(std::shared_ptr<WebSocketLog> log, WebSocketDirection direction,
                      const std::optional<PerMessageDeflate>& deflate, size_t recordLimit, Budget budget = {});
    ~WebSocketRecorder();
    WebSocketRecorder(const WebSocketRecorder&) = delete;
    WebSocketRecorder& operator=(const WebSocketRecorder&) = delete;

    // The next bytes relayed in this direction, in order. Never throws.
    void feed(std::span<const uint8_t> bytes) noexcept;
    // After a protocol violation, an inflate failure or a close frame:
    // later bytes are not read.
    bool isStopped() const { return stopped_; }

private:
    class Inflater;

    void consume(std::span<const uint8_t> bytes);
    size_t headerLength() const;
    void startFrame();
    void payload(std::span<const uint8_t> bytes);
    void finishFrame();
    void inflatePayload(std::span<const uint8_t> bytes);
    void keep(std::span<const uint8_t> bytes, size_t limit);
    void append(WebSocketFrameType type, std::string payload, bool truncated, uint64_t length);
    // Ends recording of this direction with the message at hand kept as cut.
    void spendBudget();

    std::shared_ptr<WebSocketLog> log_;
    WebSocketDirection direction_;
    size_t recordLimit_;
    bool noContextTakeover_ = false;
    std::unique_ptr<Inflater> inflater_; // only when permessage-deflate was negotiated
    bool stopped_ = false;
    Budget budget_;
    uint64_t keptTotal_ = 0;
    uint64_t inflatedTotal_ = 0;
    bool budgetSpent_ = false;

    // The frame being read.
    uint8_t header_[14] = {};
    size_t headerHave_ = 0;
    bool inPayload_ = false;
    uint8_t opcode_ = 0;
    bool fin_ = false;
    bool masked_ = false;
    uint8_t mask_[4] = {};
    size_t maskAt_ = 0;
    uint64_t remaining_ = 0;
    std::vector<uint8_t> unmasked_;
    std::string control_;

    // The data message being read (over one or more frames).
    bool inMessage_ = false;
    WebSocketFrameType messageType_ = WebSocketFrameType::text;
    bool compressed_ = false;
    std::string message_;
    uint64_t messageLength_ = 0; // relayed or inflated, kept or not
    bool truncated_ = false;
};

// Both directions of one connection.
struct WebSocketRecording {
    WebSocketRecording(const std::shared_ptr<WebSocketLog>& log, const std::optional<PerMessageDeflate>& deflate,
                       size_t recordLimit);
    WebSocketRecorder outbound; // client to server
    WebSocketRecorder inbound;  // server to client
};

// The recording of a flow whose server answered `response` (a 101 switching
// to WebSocket): made with the flow's log and the current record limit.
std::shared_ptr<WebSocketRecording> startWebSocketRecording(Flow& flow, const http::Message& response);

} // namespace ostra::flow
