#include "http/EventStream.h"

namespace ostra::http {

namespace {

// Field lines of one event in progress; applied to the log under its lock.
struct Field {
    std::string_view name;
    std::string_view value;
};

Field splitField(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {line, {}};
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return {line.substr(0, colon), value};
}

} // namespace

void EventStreamLog::feed(std::span<const uint8_t> bytes, uint64_t nowMillis)
{
    std::lock_guard lock(mutex_);
    auto endOfLine = [&] {
        std::string_view line(line_);
        if (line.empty()) {
            // A blank line dispatches the event; one without data is dropped.
            if (hasData_) {
                auto event = std::make_shared<ServerSentEvent>();
                event->id = lastId_;
                if (!pendingName_.empty())
                    event->name = pendingName_;
                event->data = std::move(pendingData_);
                event->timeMillis = nowMillis;
                events_.push_back(std::move(event));
            }
            pendingData_.clear();
            hasData_ = false;
            pendingName_.clear();
            return;
        }
        if (line.front() == ':')
            return; // a comment
        const Field field = splitField(line);
        if (field.name == "data") {
            if (hasData_)
                pendingData_ += '\n';
            pendingData_ += field.value;
            hasData_ = true;
        } else if (field.name == "event") {
            pendingName_ = std::string(field.value);
        } else if (field.name == "id") {
            // An id holding NUL is ignored, as the format says.
            if (field.value.find('\0') == std::string_view::npos)
                lastId_ = std::string(field.value);
        }
        // "retry" and unknown fields change nothing that is recorded.
    };

    size_t i = 0;
    if (!bomChecked_) {
        // A leading UTF-8 byte-order mark is not part of the first line.
        static constexpr uint8_t bom[] = {0xEF, 0xBB, 0xBF};
        size_t matched = 0;
        while (matched < line_.size() + bytes.size() && matched < 3) {
            const uint8_t b = matched < line_.size() ? static_cast<uint8_t>(line_[matched]) : bytes[matched - line_.size()];
            if (b != bom[matched])
                break;
            ++matched;
        }
        if (matched < 3 && matched == line_.size() + bytes.size()) {
            // Not decided yet: keep the bytes until more arrive.
            line_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
        bomChecked_ = true;
        std::string held = std::move(line_);
        line_.clear();
        const size_t skip = matched == 3 ? 3 : 0;
        std::string rest = held.size() > skip ? held.substr(skip) : std::string();
        const size_t skipFromBytes = matched == 3 && held.size() < 3 ? 3 - held.size() : 0;
        i = skipFromBytes;
        // Replay the held bytes through the line splitter below.
        for (char c : rest) {
            if (c == '\n' || c == '\r') {
                if (c == '\n' && sawCr_) {
                    sawCr_ = false;
                    continue;
                }
                sawCr_ = c == '\r';
                endOfLine();
                line_.clear();
            } else {
                sawCr_ = false;
                line_ += c;
            }
        }
    }
    for (; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\n' || c == '\r') {
            // CRLF is one line end.
            if (c == '\n' && sawCr_) {
                sawCr_ = false;
                continue;
            }
            sawCr_ = c == '\r';
            endOfLine();
            line_.clear();
        } else {
            sawCr_ = false;
            line_ += c;
        }
    }
}

void EventStreamLog::finish()
{
    std::lock_guard lock(mutex_);
    line_.clear();
    pendingData_.clear();
    hasData_ = false;
    pendingName_.clear();
}

void EventStreamLog::append(std::shared_ptr<const ServerSentEvent> event)
{
    if (!event)
        return;
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::shared_ptr<const ServerSentEvent>> EventStreamLog::from(size_t index) const
{
    std::lock_guard lock(mutex_);
    if (index >= events_.size())
        return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(index), events_.end()};
}

size_t EventStreamLog::size() const
{
    std::lock_guard lock(mutex_);
    return events_.size();
}

} // namespace ostra::http
