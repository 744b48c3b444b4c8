#include "body/ContentDecoder.h"

#include <algorithm>
#include <limits>
#include <span>

namespace ostra {

namespace {

// Appends without ever holding more than `limit` bytes of capacity (the
// caller never passes more than that in total; tiny limits may round up to a
// few dozen bytes). libstdc++ rounds a reserve below twice the old capacity
// up to twice it, so a step that must stop short of doubling goes through a
// fresh string.
void appendCapped(std::string& out, std::span<const uint8_t> piece, size_t limit)
{
    const size_t need = out.size() + piece.size();
    const size_t capacity = out.capacity();
    if (need > capacity) {
        const size_t doubled = capacity > std::numeric_limits<size_t>::max() / 2 ? std::numeric_limits<size_t>::max()
                                                                                 : capacity * 2;
        const size_t want = std::min(std::max(need, doubled), limit);
        if (want < doubled) {
            std::string bigger;
            bigger.reserve(want);
            bigger.append(out);
            out.swap(bigger);
        } else {
            out.reserve(want);
        }
    }
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
}

} // namespace

ContentDecoder::ContentDecoder(std::string_view contentEncoding) : codings_(parseContentEncoding(contentEncoding)) {}

DecodedContent ContentDecoder::decode(std::string_view encoded, size_t outputLimit) const
{
    DecodedContent result;
    if (codings_.empty()) {
        const size_t n = std::min(encoded.size(), outputLimit);
        result.bytes.assign(encoded.substr(0, n));
        result.truncated = n < encoded.size();
        return result;
    }
    DecodingChain chain(codings_, outputLimit);
    const auto append = [&](std::span<const uint8_t> piece) { appendCapped(result.bytes, piece, outputLimit); };
    chain.push({reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()}, append);
    const DecodingChain::End end = chain.finish(append);
    result.truncated = end == DecodingChain::End::capped;
    result.incomplete = end == DecodingChain::End::early;
    return result;
}

DecodedContent decodeContent(std::string_view encoded, std::string_view contentEncoding, size_t outputLimit)
{
    return ContentDecoder(contentEncoding).decode(encoded, outputLimit);
}

} // namespace ostra
