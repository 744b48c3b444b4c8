#pragma once

#include "core/handles/EngineBytes.h"
#include "core/handles/FFIRepresentation.h"
#include "core/flows/BatchPoller.h"
#include "core/text/TextFormattingOptions.h"
#include "foundation/utils/Duration.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "ostra.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;

// Frame kinds; the values are the engine's.
enum class WebSocketMessageType : uint32_t { text = 0, binary = 1, ping = 2, pong = 3, close = 4 };
std::optional<WebSocketMessageType> webSocketMessageTypeFromEngine(uint32_t value);

// inbound: server to client; outbound: client to server. Engine values.
enum class WebSocketMessageDirection : uint32_t { inbound = 0, outbound = 1 };
std::optional<WebSocketMessageDirection> webSocketMessageDirectionFromEngine(uint32_t value);

// A text message's structured format.
enum class WebSocketMessageTextFormat { json, xml };
// "json", "xml".
QString rawValue(WebSocketMessageTextFormat format);
// Exactly "json" or "xml"; absent for anything else.
std::optional<WebSocketMessageTextFormat> webSocketMessageTextFormatFromRawValue(const QString& raw);
// 1 JSON, 2 XML, as the engine's detection and pretty printer count them.
uint32_t engineValue(WebSocketMessageTextFormat format);
std::optional<WebSocketMessageTextFormat> webSocketMessageTextFormatFromEngine(uint32_t value);

// One recorded message or control frame, made for the few a view shows
// (the rows drawn, the selected one). Its payload is not copied: it shares
// the engine's record of it (payloads up to 14 bytes are copied), not the
// batch it came in. Never changes except for the preview and the format,
// worked out on first read. Used on the main thread.
class WebSocketMessage {
public:
    WebSocketMessage(quint64 number, EngineBytes data, WebSocketMessageType type, WebSocketMessageDirection direction,
                     std::optional<QDateTime> time);
    // The time as the engine gives it, in milliseconds since the epoch.
    WebSocketMessage(quint64 number, EngineBytes data, WebSocketMessageType type, WebSocketMessageDirection direction,
                     qint64 timeMilliseconds, bool hasTime);

    // The position in the flow's messages, from 0 (again after the poller's
    // clear()).
    quint64 number() const { return number_; }
    const EngineBytes& data() const { return data_; }
    WebSocketMessageType type() const { return type_; }
    WebSocketMessageDirection direction() const { return direction_; }
    // When the engine recorded it.
    std::optional<QDateTime> time() const;
    // The same in milliseconds since the epoch, without making a date.
    std::optional<qint64> timeMilliseconds() const
    {
        return hasTime_ ? std::optional<qint64>(timeMilliseconds_) : std::nullopt;
    }

    // One line for a list: "Ping", "Pong", "Close", "Close (1000)", else
    // the engine's preview of the text or bytes.
    const QString& preview() const;
    // Only text messages have one.
    std::optional<WebSocketMessageTextFormat> textFormat() const;
    // A text message's payload when it is UTF-8; absent for other kinds.
    std::optional<QString> textContent() const;
    // The payload pretty-printed for its format; absent for messages that
    // are not text or have no format. Throws EngineError when the engine
    // cannot format it.
    std::optional<QString> formattedTextContent(const TextFormattingOptions& options) const;

private:
    quint64 number_;
    EngineBytes data_;
    // Kept as a number: a date per message of a million is a heap block each.
    qint64 timeMilliseconds_ = 0;
    WebSocketMessageType type_;
    WebSocketMessageDirection direction_;
    bool hasTime_ = false;
    mutable std::optional<QString> preview_;
    mutable std::optional<std::optional<WebSocketMessageTextFormat>> textFormat_;
};

using WebSocketMessages = std::vector<std::shared_ptr<const WebSocketMessage>>;

// Messages as one poll of the engine handed them out, read in place: the
// engine's views (64 bytes a message, payloads shared with its record),
// kept alive by every copy of the batch. Nothing is made per message; a
// WebSocketMessage only on request. Holds the messages of the kinds this
// build knows, in order (one of another kind is left out, its number kept
// free). Copies are cheap and may be read on the main thread.
class WebSocketMessageBatch {
public:
    WebSocketMessageBatch() = default;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    quint64 number(size_t i) const { return first_ + place(i); }
    WebSocketMessageType type(size_t i) const { return static_cast<WebSocketMessageType>(view(i).type); }
    WebSocketMessageDirection direction(size_t i) const
    {
        return static_cast<WebSocketMessageDirection>(view(i).direction);
    }
    bool hasTime(size_t i) const { return view(i).time_present; }
    // Milliseconds since the epoch; 0 without a time.
    qint64 timeMilliseconds(size_t i) const { return view(i).time_present ? static_cast<qint64>(view(i).time) : 0; }
    // The payload, valid while a copy of the batch lives.
    QByteArrayView payload(size_t i) const
    {
        const Bytes& data = view(i).data;
        if (!data.start)
            return {};
        return {reinterpret_cast<const char*>(data.start), static_cast<qsizetype>(data.len)};
    }
    // The i-th as a message of its own: it shares the engine's record of
    // its payload, not this batch.
    std::shared_ptr<const WebSocketMessage> message(size_t i) const;
    // Every one of them made, for a few.
    WebSocketMessages messages() const;
    // `count` of them from `from` on, sharing the views.
    WebSocketMessageBatch slice(size_t from, size_t count) const;

private:
    friend class WebSocketMessagePoller;

    size_t place(size_t i) const { return known_ ? (*known_)[offset_ + i] : offset_ + i; }
    const ostra_websocket_message_view& view(size_t i) const { return views_->ptr[place(i)]; }

    std::shared_ptr<const ostra_websocket_message_view_vec> views_;
    // The places of the known kinds, when some view is of another.
    std::shared_ptr<const std::vector<uint32_t>> known_;
    quint64 first_ = 0; // the number of the first view
    size_t offset_ = 0;
    size_t count_ = 0;
};

// Polls one WebSocket flow's messages every 250 ms on the main loop while
// started and publishes each non-empty batch as the engine handed it out
// (on the main thread). A batch holds at most kBatchLimit messages; with
// more waiting the next poll comes at the next turn of the loop, so a flow
// opened with a million messages arrives in slices, in order, without
// holding the loop. Stops by itself
// once the flow's tunnel completed and every message was delivered, or once
// the flow is gone. Made, started, cleared and destroyed on the main thread.
class WebSocketMessagePoller : public FFIRepresentation<ostra_websocket_messages> {
    using Batches = BatchPoller<WebSocketMessage, WebSocketMessageBatch>;

public:
    static constexpr int kIntervalMilliseconds = PollTimer::kIntervalMilliseconds;
    static constexpr size_t kBatchLimit = Batches::kBatchLimit;

    // Takes over the handle (may be null: then nothing is ever published).
    explicit WebSocketMessagePoller(ostra_websocket_messages* rawValue);
    explicit WebSocketMessagePoller(const std::shared_ptr<Flow>& flow);
    ~WebSocketMessagePoller() override;

    // Batches of new messages, in order; never fails.
    Publisher<WebSocketMessageBatch> messagesPublisher() const { return batches_.publisher(); }
    // Starts the timer unless it runs, then polls once before returning.
    void startPoll() { batches_.startPoll(); }
    void stopPoll() { batches_.stopPoll(); }
    bool isPolling() const { return batches_.isPolling(); }
    // The engine drops the flow's messages for good (for every reader);
    // numbering starts again at 0 with the next message. Publishes nothing.
    void clear() { batches_.clear(); }
    // The number the next message will get.
    int64_t startIndex() const { return batches_.startIndex(); }

private:
    Batches::EngineCalls engineCalls();
    std::optional<Batches::Fetched> fetch(int64_t start, size_t limit) const;

    std::weak_ptr<Flow> flow_;
    Batches batches_;
};

// The counts of one WebSocket flow, as the engine had them when asked.
class WebSocketStatistics {
public:
    WebSocketStatistics() = default;
    // Copies the record, then releases it.
    explicit WebSocketStatistics(ostra_websocket_statistics* engineValue);

    const std::optional<QString>& origin() const { return origin_; }
    qint64 inboundMessages() const { return inboundMessages_; }
    qint64 outboundMessages() const { return outboundMessages_; }
    qint64 inboundControlFrames() const { return inboundControlFrames_; }
    qint64 outboundControlFrames() const { return outboundControlFrames_; }
    // Absent when the flow is not a WebSocket.
    const std::optional<Duration>& duration() const { return duration_; }

private:
    std::optional<QString> origin_;
    qint64 inboundMessages_ = 0;
    qint64 outboundMessages_ = 0;
    qint64 inboundControlFrames_ = 0;
    qint64 outboundControlFrames_ = 0;
    std::optional<Duration> duration_;
};

} // namespace vardun
