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

std::vector<WebSocketFrame> WebSocketLog::from(size_t index, size_t limit) const
{
    std::lock_guard lock(mutex_);
    if (index >= frames_.size())
        return {};
    const size_t count = std::min(frames_.size() - index, limit);
    const auto first = frames_.begin() + static_cast<std::ptrdiff_t>(index);
    return {first, first + static_cast<std::ptrdiff_t>(count)};
}

size_t WebSocketLog::size() const
{
    std::lock_guard lock(mutex_);
    return frames_.size();
}

WebSocketLog::Counters WebSocketLog::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

} // namespace ostra::flow
