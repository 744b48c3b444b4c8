#pragma once

// A WebSocket flow recorded by the engine, fed frame by frame, and its
// messages as the core's poller hands them out.

#include "core/flows/WebSocketMessage.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vardun::testing {

inline const std::string kWebSocketHandshake =
    "GET /chat HTTP/1.1\r\nHost: example.test\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

using Frame = ostra::flow::WebSocketFrameType;
using Way = ostra::flow::WebSocketDirection;

class WebSocketConversation {
public:
    WebSocketConversation() : flow_(makeTestFlow(kWebSocketHandshake)), poller_(flow_.flow->webSocketMessagePoller())
    {
        subscription_ = poller_->messagesPublisher().sink([this](const WebSocketMessageBatch& batch) {
            EXPECT_TRUE(last_.empty()) << "one poll, one batch";
            last_ = batch;
        });
    }

    const std::shared_ptr<Flow>& flow() const { return flow_.flow; }

    // Records a frame in the engine.
    void add(Frame type, std::string payload, Way direction = Way::outbound,
             std::optional<uint64_t> timeMillis = 1'700'000'000'000)
    {
        ostra::flow::WebSocketFrame frame;
        frame.type = type;
        frame.direction = direction;
        frame.timeMillis = timeMillis;
        frame.payload = std::make_shared<const std::string>(std::move(payload));
        flow_.engine->ensureWebSocket()->append(std::move(frame));
    }

    // The messages recorded since the last call, as one poll delivers them.
    WebSocketMessageBatch pollBatch()
    {
        last_ = {};
        poller_->startPoll();
        poller_->stopPoll();
        return std::exchange(last_, {});
    }
    // The same, each made.
    WebSocketMessages poll() { return pollBatch().messages(); }

    // Records the frame and hands out its message.
    std::shared_ptr<const WebSocketMessage> message(Frame type, std::string payload, Way direction = Way::outbound,
                                                    std::optional<uint64_t> timeMillis = 1'700'000'000'000)
    {
        add(type, std::move(payload), direction, timeMillis);
        return poll().at(0);
    }

private:
    TestFlow flow_;
    std::shared_ptr<WebSocketMessagePoller> poller_;
    WebSocketMessageBatch last_;
    AnyCancellable subscription_;
};

} // namespace vardun::testing
