#include "ffi/Boundary.h"
#include "format/Formatter.h"
#include "http/Message.h"
#include "json/JsonDocument.h"
#include "ostra.h"
#include "text/Ascii.h"
#include "text/LiteralText.h"
#include "text/Regex.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

using ostra::http::ServerSentEvent;

// A reader of one response's events: the message and the log index of this
// reader's event 0. A poll moves it on past events another reader's clear
// dropped, so that the caller's count of events received still leads to the
// next one.
struct ostra_server_sent_events {
    std::shared_ptr<ostra::http::Message> message;
    mutable std::atomic<size_t> offset {0};
};

struct ostra_server_sent_event_iter {
    std::vector<std::shared_ptr<const ServerSentEvent>> events;
    size_t next = 0;
};

struct ostra_server_sent_event {
    std::shared_ptr<const ServerSentEvent> event;
};

namespace {

constexpr size_t kEventPreviewCharacters = 256;

enum DataFormat : uint32_t { kNoFormat = 0, kJson = 1, kXml = 2 };

std::string preview(std::string_view data)
{
    std::string out;
    size_t characters = 0;
    bool pendingSpace = false;
    for (size_t at = 0; at < data.size();) {
        const auto step = ostra::utf8Step(data, at);
        const std::string_view bytes = data.substr(at, step.length);
        at += step.length;
        if (ostra::isCWhitespaceCodePoint(step.codePoint)) {
            pendingSpace = characters > 0;
            continue;
        }
        if (characters + (pendingSpace ? 1 : 0) >= kEventPreviewCharacters) {
            out += "\u2026";
            return out;
        }
        if (pendingSpace) {
            out += ' ';
            ++characters;
            pendingSpace = false;
        }
        if (step.valid)
            out += bytes;
        else
            ostra::appendCodePoint(ostra::kReplacementCharacter, out);
        ++characters;
    }
    return out;
}

uint32_t detectEventFormat(std::string_view data)
{
    const std::string_view text = ostra::trimHttpWhitespace(data);
    if (text.empty())
        return kNoFormat;
    try {
        if (text.front() == '{' || text.front() == '[') {
            (void)ostra::json::Document::parse(text);
            return kJson;
        }
        if (text.front() == '<' && text.back() == '>') {
            // The printer is the XML reader the engine has; what it cannot
            // lay out is not shown as XML either.
            (void)ostra::formatXml(text, ostra::FormatOptions {});
            return kXml;
        }
    } catch (const ostra::EngineFailure&) {
        return kNoFormat; // not well-formed
    }
    return kNoFormat;
}

const ServerSentEvent* eventOf(const ostra_server_sent_event* event)
{
    return event ? event->event.get() : nullptr;
}

} // namespace

extern "C" {

ostra_server_sent_events* ostra_response_get_server_sent_events(const ostra_message* response)
{
    if (!response || !response->message || !response->message->events())
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_server_sent_events*>(nullptr), [&] {
        auto* handle = new ostra_server_sent_events;
        handle->message = response->message;
        return handle;
    });
}

void ostra_server_sent_events_free(ostra_server_sent_events* events)
{
    delete events;
}

ostra_server_sent_event_iter* ostra_server_sent_events_poll(const ostra_server_sent_events* events, int64_t start_index)
{
    return ostra_server_sent_events_poll_limited(events, start_index, SIZE_MAX);
}

ostra_server_sent_event_iter* ostra_server_sent_events_poll_limited(const ostra_server_sent_events* events,
                                                                    int64_t start_index, size_t max_count)
{
    if (!events)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_server_sent_event_iter*>(nullptr), [&] {
        const size_t skip = start_index > 0 ? static_cast<size_t>(start_index) : 0;
        const size_t offset = events->offset.load(std::memory_order_acquire);
        auto iter = std::make_unique<ostra_server_sent_event_iter>();
        // An index past the end finds nothing (and cannot wrap around).
        if (skip <= SIZE_MAX - offset) {
            size_t first = 0;
            iter->events = events->message->events()->from(offset + skip, max_count, &first);
            events->offset.fetch_add(first - (offset + skip), std::memory_order_acq_rel);
        }
        return iter.release();
    });
}

void ostra_server_sent_events_clear(ostra_server_sent_events* events)
{
    if (events)
        events->offset.store(events->message->events()->dropAll(), std::memory_order_release);
}

size_t ostra_server_sent_event_iter_size(const ostra_server_sent_event_iter* iter)
{
    return iter ? iter->events.size() - iter->next : 0;
}

ostra_server_sent_event* ostra_server_sent_event_iter_next(ostra_server_sent_event_iter* iter)
{
    if (!iter || iter->next >= iter->events.size())
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_server_sent_event*>(nullptr), [&] {
        auto* event = new ostra_server_sent_event {iter->events[iter->next]};
        ++iter->next;
        return event;
    });
}

void ostra_server_sent_event_iter_free(ostra_server_sent_event_iter* iter)
{
    delete iter;
}

void ostra_server_sent_event_free(ostra_server_sent_event* event)
{
    delete event;
}

ostra_str_ref ostra_server_sent_event_id(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    return e && e->id ? ostra::strRef(*e->id) : ostra::noStrRef();
}

ostra_str_ref ostra_server_sent_event_name(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    return e ? ostra::strRef(e->name) : ostra::noStrRef();
}

ostra_str_ref ostra_server_sent_event_data(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    return e ? ostra::strRef(e->data) : ostra::noStrRef();
}

bool ostra_server_sent_event_data_truncated(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    return e && e->dataTruncated;
}

ostra_boxed_str ostra_server_sent_event_data_preview(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    if (!e)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(preview(e->data)); });
}

struct ostra_server_sent_event_time ostra_server_sent_event_time(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    if (!e || !e->timeMillis)
        return {false, 0};
    return {true, *e->timeMillis};
}

uint32_t ostra_server_sent_event_data_format_detect(const ostra_server_sent_event* event)
{
    const auto* e = eventOf(event);
    if (!e)
        return kNoFormat;
    return ostra::guarded(nullptr, static_cast<uint32_t>(kNoFormat), [&] { return detectEventFormat(e->data); });
}

ostra_boxed_str ostra_server_sent_event_data_pretty_print(const ostra_server_sent_event* event, uint32_t format,
                                                          ostra_formatting_options options, ostra_error** err)
{
    return ostra::guarded(err, ostra::noString(), [&] {
        const auto* e = eventOf(event);
        if (!e)
            throw ostra::EngineFailure("no event");
        const auto layout = ostra::FormatOptions::from(options);
        switch (format) {
        case kJson:
            return ostra::boxString(ostra::formatJson(e->data, layout));
        case kXml:
            return ostra::boxString(ostra::formatXml(e->data, layout));
        default:
            throw ostra::EngineFailure("unknown data format: " + std::to_string(format));
        }
    });
}

bool ostra_server_sent_event_matches(const ostra_server_sent_event* event, const ostra_regex* regex)
{
    const auto* e = eventOf(event);
    if (!e || !regex)
        return false;
    return ostra::guarded(nullptr, false, [&] {
        return (e->id && regex->isMatch(*e->id)) || regex->isMatch(e->name) || regex->isMatch(e->data);
    });
}

bool ostra_server_sent_event_matches_literal(const ostra_server_sent_event* event, const ostra_literal* text)
{
    const auto* e = eventOf(event);
    if (!e || !text)
        return false;
    const auto in = [text](std::string_view field) {
        return text->matches(field, ostra::LiteralText::Anchor::anywhere);
    };
    return ostra::guarded(nullptr, false, [&] { return (e->id && in(*e->id)) || in(e->name) || in(e->data); });
}

} // extern "C"
