#include "core/flows/WebSocketMessage.h"

#include "core/handles/EngineError.h"
#include "core/flows/Flow.h"
#include "core/handles/Utf8Text.h"

#include <QTimeZone>

#include <algorithm>

namespace vardun {

std::optional<WebSocketMessageType> webSocketMessageTypeFromEngine(uint32_t value)
{
    if (value > static_cast<uint32_t>(WebSocketMessageType::close))
        return std::nullopt;
    return static_cast<WebSocketMessageType>(value);
}

std::optional<WebSocketMessageDirection> webSocketMessageDirectionFromEngine(uint32_t value)
{
    if (value > static_cast<uint32_t>(WebSocketMessageDirection::outbound))
        return std::nullopt;
    return static_cast<WebSocketMessageDirection>(value);
}

QString rawValue(WebSocketMessageTextFormat format)
{
    return format == WebSocketMessageTextFormat::json ? QStringLiteral("json") : QStringLiteral("xml");
}

std::optional<WebSocketMessageTextFormat> webSocketMessageTextFormatFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("json"))
        return WebSocketMessageTextFormat::json;
    if (raw == QLatin1String("xml"))
        return WebSocketMessageTextFormat::xml;
    return std::nullopt;
}

uint32_t engineValue(WebSocketMessageTextFormat format)
{
    return format == WebSocketMessageTextFormat::json ? 1 : 2;
}

std::optional<WebSocketMessageTextFormat> webSocketMessageTextFormatFromEngine(uint32_t value)
{
    if (value == 1)
        return WebSocketMessageTextFormat::json;
    if (value == 2)
        return WebSocketMessageTextFormat::xml;
    return std::nullopt;
}

// ---- WebSocketMessage ---------------------------------------------------------

namespace {

const uint8_t* bytesOf(const EngineBytes& data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

} // namespace

WebSocketMessage::WebSocketMessage(quint64 number, EngineBytes data, WebSocketMessageType type,
                                   WebSocketMessageDirection direction, std::optional<QDateTime> time)
    : number_(number)
    , data_(std::move(data))
    , timeMilliseconds_(time ? time->toMSecsSinceEpoch() : 0)
    , type_(type)
    , direction_(direction)
    , hasTime_(time.has_value())
{
}

WebSocketMessage::WebSocketMessage(quint64 number, EngineBytes data, WebSocketMessageType type,
                                   WebSocketMessageDirection direction, qint64 timeMilliseconds, bool hasTime)
    : number_(number)
    , data_(std::move(data))
    , timeMilliseconds_(hasTime ? timeMilliseconds : 0)
    , type_(type)
    , direction_(direction)
    , hasTime_(hasTime)
{
}

std::optional<QDateTime> WebSocketMessage::time() const
{
    if (!hasTime_)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(timeMilliseconds_, QTimeZone::utc());
}

const QString& WebSocketMessage::preview() const
{
    if (preview_)
        return *preview_;
    switch (type_) {
    case WebSocketMessageType::ping:
        preview_ = QStringLiteral("Ping");
        break;
    case WebSocketMessageType::pong:
        preview_ = QStringLiteral("Pong");
        break;
    case WebSocketMessageType::close:
        if (data_.size() < 2) {
            preview_ = QStringLiteral("Close");
        } else {
            const auto* bytes = bytesOf(data_);
            preview_ = QStringLiteral("Close (%1)").arg(unsigned(bytes[0]) * 256 + bytes[1]);
        }
        break;
    case WebSocketMessageType::text:
    case WebSocketMessageType::binary:
        preview_ = takeEngineString(ostra_websocket_message_preview(static_cast<uint32_t>(type_), bytesOf(data_),
                                                                    static_cast<size_t>(data_.size())));
        break;
    }
    return *preview_;
}

std::optional<WebSocketMessageTextFormat> WebSocketMessage::textFormat() const
{
    if (!textFormat_) {
        if (type_ != WebSocketMessageType::text)
            textFormat_.emplace(std::nullopt);
        else
            textFormat_.emplace(webSocketMessageTextFormatFromEngine(
                ostra_websocket_message_text_format_detect(bytesOf(data_), static_cast<size_t>(data_.size()))));
    }
    return *textFormat_;
}

std::optional<QString> WebSocketMessage::textContent() const
{
    if (type_ != WebSocketMessageType::text)
        return std::nullopt;
    if (data_.isEmpty())
        return QString(); // an empty message is empty text
    return decodeUtf8(data_.data(), data_.size());
}

std::optional<QString> WebSocketMessage::formattedTextContent(const TextFormattingOptions& options) const
{
    if (type_ != WebSocketMessageType::text)
        return std::nullopt;
    const auto format = textFormat();
    if (!format)
        return std::nullopt;
    const ostra_boxed_str text = EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
        return ostra_websocket_message_text_pretty_print(bytesOf(data_), static_cast<size_t>(data_.size()),
                                                         engineValue(*format), options.engineValue(), err);
    });
    return takeOptionalEngineString(text);
}

// ---- WebSocketMessageBatch ------------------------------------------------------

std::shared_ptr<const WebSocketMessage> WebSocketMessageBatch::message(size_t i) const
{
    const ostra_websocket_message_view& v = view(i);
    // Its own reference to the payload: a message kept after its list let
    // go of the batch holds one payload, not ten thousand.
    EngineBytes data;
    if (v.data.start && v.data.len > 0)
        data = EngineBytes::take(ostra_bytes_clone(&v.data));
    return std::make_shared<const WebSocketMessage>(number(i), std::move(data), type(i), direction(i),
                                                    timeMilliseconds(i), hasTime(i));
}

WebSocketMessages WebSocketMessageBatch::messages() const
{
    WebSocketMessages out;
    out.reserve(count_);
    for (size_t i = 0; i < count_; ++i)
        out.push_back(message(i));
    return out;
}

WebSocketMessageBatch WebSocketMessageBatch::slice(size_t from, size_t count) const
{
    WebSocketMessageBatch out = *this;
    from = std::min(from, count_);
    out.offset_ = offset_ + from;
    out.count_ = std::min(count, count_ - from);
    return out;
}

// ---- WebSocketMessagePoller ------------------------------------------------------

WebSocketMessagePoller::WebSocketMessagePoller(ostra_websocket_messages* rawValue)
    : FFIRepresentation(rawValue), batches_(engineCalls())
{
}

WebSocketMessagePoller::WebSocketMessagePoller(const std::shared_ptr<Flow>& flow)
    : FFIRepresentation(flow ? ostra_flow_get_websocket_messages(flow->rawValue()) : nullptr)
    , flow_(flow)
    , batches_(engineCalls())
{
}

WebSocketMessagePoller::~WebSocketMessagePoller()
{
    batches_.stopPoll();
    ostra_websocket_messages_free(rawValue_);
}

WebSocketMessagePoller::Batches::EngineCalls WebSocketMessagePoller::engineCalls()
{
    return {
        [this](int64_t start, size_t limit) { return fetch(start, limit); },
        [this] { ostra_websocket_messages_clear(rawValue_); },
        [this] {
            // Nothing more comes once the tunnel ended.
            const auto flow = flow_.lock();
            if (!flow)
                return BatchSource::gone;
            return flow->isTunnelCompleted() ? BatchSource::ended : BatchSource::growing;
        },
    };
}

std::optional<WebSocketMessagePoller::Batches::Fetched> WebSocketMessagePoller::fetch(int64_t start, size_t limit) const
{
    if (!rawValue_)
        return std::nullopt;
    // The batch is kept whole and read in place: nothing is made per message.
    auto* held = new ostra_websocket_message_view_vec(ostra_websocket_messages_poll_limited(rawValue_, start, limit));
    WebSocketMessageBatch batch;
    batch.views_.reset(held, [](ostra_websocket_message_view_vec* views) {
        ostra_websocket_message_views_free(views);
        delete views;
    });
    batch.first_ = static_cast<quint64>(start);
    const size_t count = held->len;
    const auto known = [&](size_t i) {
        return webSocketMessageTypeFromEngine(held->ptr[i].type)
               && webSocketMessageDirectionFromEngine(held->ptr[i].direction);
    };
    size_t firstUnknown = 0;
    while (firstUnknown < count && known(firstUnknown))
        ++firstUnknown;
    if (firstUnknown < count) {
        // A kind this build does not know: left out, its number kept free.
        auto places = std::make_shared<std::vector<uint32_t>>();
        for (size_t i = 0; i < count; ++i) {
            if (known(i))
                places->push_back(static_cast<uint32_t>(i));
        }
        batch.count_ = places->size();
        batch.known_ = std::move(places);
    } else {
        batch.count_ = count;
    }
    Batches::Fetched fetched;
    fetched.answered = count;
    fetched.taken = count;
    fetched.items = std::move(batch);
    return fetched;
}

// ---- WebSocketStatistics -------------------------------------------------------

WebSocketStatistics::WebSocketStatistics(ostra_websocket_statistics* engineValue)
{
    if (!engineValue)
        return;
    if (engineValue->origin)
        origin_ = decodeUtf8(engineValue->origin, static_cast<qsizetype>(engineValue->origin_len));
    inboundMessages_ = engineValue->inbound_messages;
    outboundMessages_ = engineValue->outbound_messages;
    inboundControlFrames_ = engineValue->inbound_control_frames;
    outboundControlFrames_ = engineValue->outbound_control_frames;
    if (engineValue->duration >= 0)
        duration_ = Duration(std::chrono::nanoseconds(engineValue->duration));
    ostra_websocket_statistics_free(engineValue);
}

} // namespace vardun
