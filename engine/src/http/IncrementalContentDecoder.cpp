#include "http/IncrementalContentDecoder.h"

#include "ffi/Boundary.h"

#include <algorithm>

namespace ostra::http {

IncrementalContentDecoder::IncrementalContentDecoder(std::string_view contentEncoding, size_t outputLimit)
    : outputLimit_(outputLimit)
{
    const std::vector<ContentCoding> codings = parseContentEncoding(contentEncoding);
    if (!codings.empty())
        chain_.emplace(codings, outputLimit);
}

bool IncrementalContentDecoder::isDone() const
{
    return failed_ || capped_ || (chain_ && chain_->isDone());
}

void IncrementalContentDecoder::push(std::span<const uint8_t> encoded, const Sink& sink)
{
    if (encoded.empty() || isDone())
        return;
    if (!chain_) {
        const size_t n = std::min(encoded.size(), outputLimit_ - produced_);
        produced_ += n;
        capped_ = n < encoded.size();
        if (n)
            sink(encoded.first(n));
        return;
    }
    try {
        chain_->push(encoded, sink);
    } catch (const EngineFailure&) {
        failed_ = true;
    }
    capped_ = chain_->isCapped();
}

} // namespace ostra::http
