#include "flow/WebSocketLog.h"

#include <algorithm>

namespace ostra::flow {

void WebSocketLog::append(WebSocketFrame frame)
{
    if (!frame.payload)
        frame.payload = std::make_shared<const std::string>();
    std::lock_guard lock(mutex_);
    const bool inbound = frame.direction == WebSocketDirection::inbound;
    if (isControl(frame.type))
        ++(inbound ? counters_.inboundControlFrames : counters_.outboundControlFrames);
    else
        ++(inbound ? counters_.inboundMessages : counters_.outboundMessages);
    frames_.push_back(std::move(frame));
}

std::vector<WebSocketFrame> WebSocketLog::from(size_t index, size_t limit, size_t* first) const
{
    std::lock_guard lock(mutex_);
    index = std::max(index, dropped_);
    if (first)
        *first = index;
    if (index - dropped_ >= frames_.size())
        return {};
    const size_t held = index - dropped_;
    const size_t count = std::min(frames_.size() - held, limit);
    const auto start = frames_.begin() + static_cast<std::ptrdiff_t>(held);
    return {start, start + static_cast<std::ptrdiff_t>(count)};
}

size_t WebSocketLog::size() const
{
    std::lock_guard lock(mutex_);
    return dropped_ + frames_.size();
}

size_t WebSocketLog::dropAll()
{
    std::vector<WebSocketFrame> gone;
    std::lock_guard lock(mutex_);
    dropped_ += frames_.size();
    gone.swap(frames_);
    return dropped_;
}

WebSocketLog::Counters WebSocketLog::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

} // namespace ostra::flow
