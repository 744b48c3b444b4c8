#pragma once

#include "core/handles/FFIRepresentation.h"
#include "core/flows/BatchPoller.h"
#include "core/text/TextFormattingOptions.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "ostra.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class EngineRegex;
class EngineTextMatcher;
class Response;

// The structured format of an event's data.
enum class ServerSentEventDataFormat { json, xml };
// "json", "xml".
QString rawValue(ServerSentEventDataFormat format);
// Exactly "json" or "xml"; absent for anything else.
std::optional<ServerSentEventDataFormat> serverSentEventDataFormatFromRawValue(const QString& raw);
// 1 JSON, 2 XML, as the engine's detection and pretty printer count them.
uint32_t engineValue(ServerSentEventDataFormat format);
std::optional<ServerSentEventDataFormat> serverSentEventDataFormatFromEngine(uint32_t value);
// By the raw text.
size_t qHash(ServerSentEventDataFormat format, size_t seed = 0);

// One event of an event-stream response. Owns the engine's event and reads
// each field from it on first use only (a long stream costs only what is
// shown). Made by the poller, then used on the main thread.
class ServerSentEvent : public FFIRepresentation<ostra_server_sent_event> {
public:
    // Takes over the handle (non-null).
    explicit ServerSentEvent(ostra_server_sent_event* rawValue, quint64 number = 0);
    ~ServerSentEvent() override;

    // The position in the response's events, from 0 (again after the
    // poller's clear()).
    quint64 number() const { return number_; }
    // The last id the stream set; absent when none is in force.
    const std::optional<QString>& id() const;
    // The event name ("message" unless the stream named one).
    const QString& event() const;
    const QString& data() const;
    // The data on one line, shortened by the engine for a list row.
    const QString& dataPreview() const;
    // When the engine had the whole event.
    const std::optional<QDateTime>& time() const;
    std::optional<ServerSentEventDataFormat> dataFormat() const;
    // The data was cut where the response's events ran out of room.
    bool isDataTruncated() const;

    // The data pretty-printed for its format; absent when it has none.
    // Throws EngineError when the engine cannot format it.
    std::optional<QString> formattedDataContent(const TextFormattingOptions& options) const;
    // Whether the pattern matches the id, the name or the data.
    bool matches(const EngineRegex& regex) const;
    // The same for a plain text too, found anywhere in them.
    bool matches(const EngineTextMatcher& matcher) const;

private:
    quint64 number_;
    mutable std::optional<std::optional<QString>> id_;
    mutable std::optional<QString> event_;
    mutable std::optional<QString> data_;
    mutable std::optional<QString> dataPreview_;
    mutable std::optional<std::optional<QDateTime>> time_;
    mutable std::optional<std::optional<ServerSentEventDataFormat>> dataFormat_;
};

using ServerSentEvents = std::vector<std::shared_ptr<const ServerSentEvent>>;

// Polls one event-stream response's events every 250 ms on the main loop
// while started and publishes each non-empty batch (on the main thread). A
// batch holds at most kBatchLimit events; with more waiting the next poll
// comes at the next turn of the loop (a long stream arrives in slices, in
// order). Stops by itself after the poll that finds the response's body
// finalized and nothing more waiting, or once the response is gone. Made,
// started, cleared and destroyed on the main thread.
class ServerSentEventPoller : public FFIRepresentation<ostra_server_sent_events> {
public:
    static constexpr int kIntervalMilliseconds = PollTimer::kIntervalMilliseconds;
    static constexpr size_t kBatchLimit = BatchPoller<ServerSentEvent>::kBatchLimit;

    // Takes over the handle (may be null: then nothing is ever published).
    explicit ServerSentEventPoller(ostra_server_sent_events* rawValue);
    // Over the response's events (see Response::serverSentEventPoller).
    explicit ServerSentEventPoller(const std::shared_ptr<const Response>& response);
    ~ServerSentEventPoller() override;

    // Batches of new events, in order; never fails.
    Publisher<ServerSentEvents> eventsPublisher() const { return batches_.publisher(); }
    // Starts the timer unless it runs, then polls once before returning.
    void startPoll() { batches_.startPoll(); }
    void stopPoll() { batches_.stopPoll(); }
    bool isPolling() const { return batches_.isPolling(); }
    // The engine drops the events received so far for good (for every
    // reader); numbering starts again at 0 with the next event. Publishes
    // nothing.
    void clear() { batches_.clear(); }
    // How many events were delivered since the last clear.
    int64_t startIndex() const { return batches_.startIndex(); }

private:
    BatchPoller<ServerSentEvent>::EngineCalls engineCalls();
    std::optional<BatchPoller<ServerSentEvent>::Fetched> fetch(int64_t start, size_t limit) const;

    std::weak_ptr<const Response> response_;
    BatchPoller<ServerSentEvent> batches_;
};

} // namespace vardun
