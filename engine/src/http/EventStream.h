#pragma once

// The events of a text/event-stream response body, parsed while the body
// grows (the WHATWG event-stream format) and read by pollers on the main
// thread. Events are shared, never copied on read.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostra::http {

struct ServerSentEvent {
    std::optional<std::string> id; // the last event id in force, when one was set
    std::string name = "message";  // the "event" field, or the standard default
    std::string data;              // data lines joined with "\n"
    std::optional<uint64_t> timeMillis; // when the event was complete, since 1970
};

class EventStreamLog {
public:
    // Bytes of the body as they arrive (after de-chunking, before any
    // content decoding: a content-encoded stream is parsed from its decoded
    // body by the reader instead).
    void feed(std::span<const uint8_t> bytes, uint64_t nowMillis);
    // The body ended: a pending event without its blank line is dropped, as
    // browsers do.
    void finish();

    // For restored messages: events as they were recorded.
    void append(std::shared_ptr<const ServerSentEvent> event);

    std::vector<std::shared_ptr<const ServerSentEvent>> from(size_t index) const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const ServerSentEvent>> events_;
    // Parser state (implementation's own).
    std::string line_;
    bool sawCr_ = false;
    bool bomChecked_ = false;
    std::string pendingData_;
    bool hasData_ = false;
    std::string pendingName_;
    std::optional<std::string> lastId_;
};

} // namespace ostra::http
