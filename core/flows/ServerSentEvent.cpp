#include "core/flows/ServerSentEvent.h"

#include "core/handles/EngineError.h"
#include "core/handles/EngineRegex.h"
#include "core/handles/EngineTextMatcher.h"
#include "core/flows/Message.h"
#include "core/handles/Utf8Text.h"

#include <QHash>

namespace vardun {

QString rawValue(ServerSentEventDataFormat format)
{
    return format == ServerSentEventDataFormat::json ? QStringLiteral("json") : QStringLiteral("xml");
}

std::optional<ServerSentEventDataFormat> serverSentEventDataFormatFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("json"))
        return ServerSentEventDataFormat::json;
    if (raw == QLatin1String("xml"))
        return ServerSentEventDataFormat::xml;
    return std::nullopt;
}

uint32_t engineValue(ServerSentEventDataFormat format)
{
    return format == ServerSentEventDataFormat::json ? 1 : 2;
}

std::optional<ServerSentEventDataFormat> serverSentEventDataFormatFromEngine(uint32_t value)
{
    switch (value) {
    case 1:
        return ServerSentEventDataFormat::json;
    case 2:
        return ServerSentEventDataFormat::xml;
    default:
        return std::nullopt;
    }
}

size_t qHash(ServerSentEventDataFormat format, size_t seed)
{
    return qHash(rawValue(format), seed);
}

// ---- ServerSentEvent -------------------------------------------------------------

namespace {

// Texts the engine keeps for the event: a restored event may hold bytes
// that are not UTF-8, which show as U+FFFD rather than vanish.
QString lossy(ostra_str_ref text)
{
    return text.ptr ? decodeUtf8Lossy(text.ptr, static_cast<qsizetype>(text.len)) : QString();
}

} // namespace

ServerSentEvent::ServerSentEvent(ostra_server_sent_event* rawValue, quint64 number)
    : FFIRepresentation(rawValue), number_(number)
{
}

ServerSentEvent::~ServerSentEvent()
{
    ostra_server_sent_event_free(rawValue_);
}

const std::optional<QString>& ServerSentEvent::id() const
{
    if (!id_) {
        const ostra_str_ref text = ostra_server_sent_event_id(rawValue_);
        id_ = text.ptr ? decodeUtf8(text.ptr, static_cast<qsizetype>(text.len)) : std::nullopt;
    }
    return *id_;
}

const QString& ServerSentEvent::event() const
{
    if (!event_)
        event_ = lossy(ostra_server_sent_event_name(rawValue_));
    return *event_;
}

const QString& ServerSentEvent::data() const
{
    if (!data_)
        data_ = lossy(ostra_server_sent_event_data(rawValue_));
    return *data_;
}

const QString& ServerSentEvent::dataPreview() const
{
    if (!dataPreview_)
        dataPreview_ = takeEngineString(ostra_server_sent_event_data_preview(rawValue_));
    return *dataPreview_;
}

const std::optional<QDateTime>& ServerSentEvent::time() const
{
    if (!time_) {
        const struct ostra_server_sent_event_time t = ostra_server_sent_event_time(rawValue_);
        time_ = t.present
                    ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.millis), Qt::UTC))
                    : std::nullopt;
    }
    return *time_;
}

std::optional<ServerSentEventDataFormat> ServerSentEvent::dataFormat() const
{
    if (!dataFormat_)
        dataFormat_ = serverSentEventDataFormatFromEngine(ostra_server_sent_event_data_format_detect(rawValue_));
    return *dataFormat_;
}

bool ServerSentEvent::isDataTruncated() const
{
    return ostra_server_sent_event_data_truncated(rawValue_);
}

std::optional<QString> ServerSentEvent::formattedDataContent(const TextFormattingOptions& options) const
{
    const auto format = dataFormat();
    if (!format)
        return std::nullopt;
    const ostra_boxed_str text = EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
        return ostra_server_sent_event_data_pretty_print(rawValue_, engineValue(*format), options.engineValue(), err);
    });
    return takeOptionalEngineString(text);
}

bool ServerSentEvent::matches(const EngineRegex& regex) const
{
    return ostra_server_sent_event_matches(rawValue_, regex.rawValue());
}

bool ServerSentEvent::matches(const EngineTextMatcher& matcher) const
{
    if (const EngineRegex* regex = matcher.regex())
        return matches(*regex);
    return ostra_server_sent_event_matches_literal(rawValue_, matcher.text()->rawValue());
}

// ---- ServerSentEventPoller -------------------------------------------------------

ServerSentEventPoller::ServerSentEventPoller(ostra_server_sent_events* rawValue)
    : FFIRepresentation(rawValue), batches_(engineCalls())
{
}

ServerSentEventPoller::ServerSentEventPoller(const std::shared_ptr<const Response>& response)
    : FFIRepresentation(response ? ostra_response_get_server_sent_events(response->rawValue()) : nullptr)
    , response_(response)
    , batches_(engineCalls())
{
}

ServerSentEventPoller::~ServerSentEventPoller()
{
    batches_.stopPoll();
    ostra_server_sent_events_free(rawValue_);
}

BatchPoller<ServerSentEvent>::EngineCalls ServerSentEventPoller::engineCalls()
{
    return {
        [this](int64_t start, size_t limit) { return fetch(start, limit); },
        [this] { ostra_server_sent_events_clear(rawValue_); },
        [this] {
            // Nothing more comes once the body is finalized.
            const auto response = response_.lock();
            if (!response)
                return BatchSource::gone;
            return response->isCompleted() ? BatchSource::ended : BatchSource::growing;
        },
    };
}

std::optional<BatchPoller<ServerSentEvent>::Fetched> ServerSentEventPoller::fetch(int64_t start, size_t limit) const
{
    if (!rawValue_)
        return std::nullopt;
    ostra_server_sent_event_iter* iter = ostra_server_sent_events_poll_limited(rawValue_, start, limit);
    if (!iter)
        return std::nullopt;
    BatchPoller<ServerSentEvent>::Fetched fetched;
    fetched.answered = ostra_server_sent_event_iter_size(iter);
    fetched.items.reserve(fetched.answered);
    while (ostra_server_sent_event* event = ostra_server_sent_event_iter_next(iter))
        fetched.items.push_back(
            std::make_shared<const ServerSentEvent>(event, static_cast<quint64>(start) + fetched.items.size()));
    ostra_server_sent_event_iter_free(iter);
    // Only what was made: an event the engine failed to hand out is asked
    // for again.
    fetched.taken = fetched.items.size();
    return fetched;
}

} // namespace vardun
