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
#include <string_view>
#include <vector>

namespace ostra::http {

struct ServerSentEvent {
    std::optional<std::string> id;      // the last event id in force, when one was set
    std::string name = "message";       // the "event" field, or the standard default
    std::string data;                   // data lines joined with "\n"
    std::optional<uint64_t> timeMillis; // when the event was complete, since 1970
    bool dataTruncated = false;         // `data` was cut where the log ran out of room
};

// Parses one stream and keeps its events. Texts are UTF-8 (ill-formed bytes
// replaced as browsers do). Memory is bounded: the events of one stream take
// at most the record limit (kUnboundedBudgetBytes without one), counting each
// event's texts plus kEventOverheadBytes; the event that crosses it is kept
// with its data cut (`dataTruncated`), or dropped when even its id and name
// do not fit, and later bytes are not parsed (`isTruncated()`).
class EventStreamLog {
public:
    static constexpr size_t kUnboundedBudgetBytes = 256 * 1024 * 1024;
    static constexpr size_t kEventOverheadBytes = 128;

    // `contentEncoding` is the response's Content-Encoding: the bytes fed
    // are decoded before parsing. A coding the engine cannot undo (or data
    // that is not valid in it) ends the parse: the events so far stay.
    explicit EventStreamLog(size_t recordLimit = 0, std::string_view contentEncoding = {});
    ~EventStreamLog();
    EventStreamLog(const EventStreamLog&) = delete;
    EventStreamLog& operator=(const EventStreamLog&) = delete;

    // Bytes of the body as they arrive (after de-chunking, still
    // content-encoded). `nowMillis` becomes the time of every event they
    // complete.
    void feed(std::span<const uint8_t> bytes, uint64_t nowMillis);
    // The body ended: a pending event without its blank line is dropped, as
    // browsers do, and the parser's memory goes. Later feeds do nothing.
    void finish();

    // For restored messages: events as they were recorded.
    void append(std::shared_ptr<const ServerSentEvent> event);

    // Indices count every event ever kept, dropped ones included, so a
    // reader's place survives another reader's drop. At most `limit` events
    // held from `index` on (from the first one held when `index` was
    // dropped); `first` gets the index of the first event answered.
    std::vector<std::shared_ptr<const ServerSentEvent>> from(size_t index, size_t limit = SIZE_MAX,
                                                             size_t* first = nullptr) const;
    // One past the last event's index.
    size_t size() const;
    // Forgets every event held now (their memory goes once no reader shares
    // one) and answers size(). Their room is not given back: the stream's
    // memory stays bounded by what it took in all.
    size_t dropAll();
    // Events were cut or left out for want of room, or the coding failed.
    bool isTruncated() const;

private:
    struct Parser;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const ServerSentEvent>> events_;
    size_t dropped_ = 0; // events before events_[0]
    bool truncated_ = false;

    std::mutex parserMutex_;
    std::unique_ptr<Parser> parser_; // null once finished

    void publish(std::shared_ptr<const ServerSentEvent> event);
    void markTruncated();
};

} // namespace ostra::http
