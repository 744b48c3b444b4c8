#include "http/EventStream.h"

#include "ffi/Boundary.h"
#include "http/IncrementalContentDecoder.h"
#include "text/Utf8.h"

#include <algorithm>
#include <utility>

namespace ostra::http {

namespace {

// The length of `bytes` without a UTF-8 sequence cut off at its end.
size_t withoutCutCharacter(std::string_view bytes)
{
    size_t at = bytes.size();
    for (size_t back = 0; back < 4 && at > 0; ++back) {
        const auto c = static_cast<unsigned char>(bytes[at - 1]);
        --at;
        if ((c & 0xC0) != 0x80) {
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return need > back + 1 ? at : bytes.size();
        }
    }
    return bytes.size();
}

// At most `limit` bytes of UTF-8 text, cut at a character boundary.
std::string_view cutAt(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    return text.substr(0, withoutCutCharacter(text.substr(0, limit)));
}

constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

} // namespace

// The parser's state: touched only by feed() and finish(), under
// parserMutex_; events leave it through publish().
struct EventStreamLog::Parser {
    size_t budget = 0;                                  // bytes the events may take in all
    size_t used = 0;                                    // taken by the events published
    std::unique_ptr<IncrementalContentDecoder> decoder; // null for identity
    bool stopped = false;                               // out of room, or the coding failed

    size_t bomMatched = 0; // bytes of a leading byte-order mark seen
    bool bomDecided = false;
    bool sawCr = false; // the last byte was CR: an LF next ends nothing

    std::string line;     // raw bytes of the line in progress
    bool lineCut = false; // bytes of it were not kept

    std::string data;
    bool hasData = false;
    bool dataCut = false;
    std::string name;
    std::optional<std::string> lastId;

    size_t room() const { return budget - used; }
};

EventStreamLog::EventStreamLog(size_t recordLimit, std::string_view contentEncoding)
    : parser_(std::make_unique<Parser>())
{
    parser_->budget = recordLimit == 0 ? kUnboundedBudgetBytes : recordLimit;
    try {
        auto decoder = std::make_unique<IncrementalContentDecoder>(contentEncoding, kUnboundedBudgetBytes);
        if (!decoder->isIdentity())
            parser_->decoder = std::move(decoder);
    } catch (const EngineFailure&) {
        // A coding that cannot be undone: there is no text to parse.
        parser_.reset();
        truncated_ = true;
    }
}

EventStreamLog::~EventStreamLog() = default;

void EventStreamLog::publish(std::shared_ptr<const ServerSentEvent> event)
{
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void EventStreamLog::markTruncated()
{
    std::lock_guard lock(mutex_);
    truncated_ = true;
}

void EventStreamLog::feed(std::span<const uint8_t> bytes, uint64_t nowMillis)
{
    std::lock_guard parserLock(parserMutex_);
    Parser* p = parser_.get();
    if (!p || p->stopped || bytes.empty())
        return;

    const auto dispatch = [&] {
        if (!p->hasData) {
            // A blank line without data dispatches nothing; the id stays.
            p->data.clear();
            p->name.clear();
            p->dataCut = false;
            return;
        }
        auto event = std::make_shared<ServerSentEvent>();
        event->id = p->lastId;
        if (!p->name.empty())
            event->name = p->name;
        const size_t fixed = kEventOverheadBytes + event->name.size() + (event->id ? event->id->size() : 0);
        bool publishIt = true;
        if (fixed > p->room()) {
            publishIt = false;
            p->stopped = true;
        } else if (fixed + p->data.size() > p->room()) {
            p->data.resize(cutAt(p->data, p->room() - fixed).size());
            p->dataCut = true;
        }
        if (p->dataCut)
            p->stopped = true; // this event took the last of the room
        event->data = std::move(p->data);
        event->dataTruncated = p->dataCut;
        event->timeMillis = nowMillis;
        p->data.clear();
        p->hasData = false;
        p->dataCut = false;
        p->name.clear();
        if (publishIt) {
            p->used += fixed + event->data.size();
            publish(std::move(event));
        }
        if (p->stopped)
            markTruncated();
    };

    const auto endOfLine = [&] {
        std::string raw = std::move(p->line);
        p->line.clear();
        const bool cut = std::exchange(p->lineCut, false);
        if (cut)
            raw.resize(withoutCutCharacter(raw));
        if (raw.empty()) {
            dispatch();
            return;
        }
        if (raw.front() == ':')
            return; // a comment
        const std::string text = sanitizedUtf8(raw);
        std::string_view field(text);
        std::string_view value;
        if (const size_t colon = field.find(':'); colon != std::string_view::npos) {
            value = field.substr(colon + 1);
            field = field.substr(0, colon);
            if (!value.empty() && value.front() == ' ')
                value.remove_prefix(1); // one space only
        }
        if (field == "data") {
            if (p->dataCut)
                return;
            // Room for the text is checked again at dispatch, with the id
            // and name; here it only keeps the data from outgrowing it.
            const size_t room = p->room();
            const size_t separator = p->hasData ? 1 : 0;
            p->hasData = true;
            if (p->data.size() + separator > room) {
                p->dataCut = true;
                return;
            }
            if (separator)
                p->data += '\n';
            const std::string_view kept = cutAt(value, room - p->data.size());
            p->data += kept;
            p->dataCut = cut || kept.size() < value.size();
        } else if (field == "event") {
            p->name = value;
        } else if (field == "id") {
            // An id holding NUL is ignored; an empty one clears the id.
            if (value.find('\0') == std::string_view::npos)
                p->lastId = value.empty() ? std::nullopt : std::optional<std::string>(value);
        }
        // "retry" and unknown fields change nothing that is recorded.
    };

    const auto appendToLine = [&](std::string_view piece) {
        // A comment's text is never read: its colon is enough.
        if (p->line.empty() ? (!piece.empty() && piece.front() == ':') : p->line.front() == ':') {
            p->line.assign(1, ':');
            return;
        }
        // A line never holds more than what could still be recorded.
        const size_t limit = p->room() + 16;
        if (p->line.size() + piece.size() > limit) {
            piece = piece.substr(0, limit > p->line.size() ? limit - p->line.size() : 0);
            p->lineCut = true;
        }
        p->line += piece;
    };

    const auto parse = [&](std::string_view text) {
        if (!p->bomDecided) {
            // A leading UTF-8 byte-order mark is not part of the first line;
            // it may arrive split across pieces.
            while (!text.empty() && p->bomMatched < 3
                   && static_cast<uint8_t>(text.front()) == kByteOrderMark[p->bomMatched]) {
                ++p->bomMatched;
                text.remove_prefix(1);
            }
            if (p->bomMatched < 3 && text.empty())
                return;
            p->bomDecided = true;
            if (p->bomMatched < 3) // a prefix of a mark only: ordinary bytes
                appendToLine({reinterpret_cast<const char*>(kByteOrderMark), p->bomMatched});
        }
        while (!text.empty() && !p->stopped) {
            if (p->sawCr) {
                p->sawCr = false;
                if (text.front() == '\n') { // CRLF is one line end
                    text.remove_prefix(1);
                    continue;
                }
            }
            const size_t end = text.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                appendToLine(text);
                return;
            }
            appendToLine(text.substr(0, end));
            p->sawCr = text[end] == '\r';
            text.remove_prefix(end + 1);
            endOfLine();
        }
    };

    if (p->decoder) {
        p->decoder->push(bytes, [&](std::span<const uint8_t> decoded) {
            parse({reinterpret_cast<const char*>(decoded.data()), decoded.size()});
        });
        if (p->decoder->failed() || p->decoder->capped()) {
            p->stopped = true;
            markTruncated();
        }
    } else {
        parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    if (p->stopped)
        parser_.reset(); // nothing more will be read: let the buffers go
}

void EventStreamLog::finish()
{
    std::lock_guard parserLock(parserMutex_);
    parser_.reset();
}

void EventStreamLog::append(std::shared_ptr<const ServerSentEvent> event)
{
    if (event)
        publish(std::move(event));
}

std::vector<std::shared_ptr<const ServerSentEvent>> EventStreamLog::from(size_t index, size_t limit,
                                                                         size_t* first) const
{
    std::lock_guard lock(mutex_);
    index = std::max(index, dropped_);
    if (first)
        *first = index;
    if (index - dropped_ >= events_.size())
        return {};
    const size_t held = index - dropped_;
    const size_t count = std::min(events_.size() - held, limit);
    const auto start = events_.begin() + static_cast<std::ptrdiff_t>(held);
    return {start, start + static_cast<std::ptrdiff_t>(count)};
}

size_t EventStreamLog::size() const
{
    std::lock_guard lock(mutex_);
    return dropped_ + events_.size();
}

size_t EventStreamLog::dropAll()
{
    std::vector<std::shared_ptr<const ServerSentEvent>> gone;
    std::lock_guard lock(mutex_);
    dropped_ += events_.size();
    gone.swap(events_);
    return dropped_;
}

bool EventStreamLog::isTruncated() const
{
    std::lock_guard lock(mutex_);
    return truncated_;
}

} // namespace ostra::http
