#pragma once

// Undoes a body's Content-Encoding piece by piece as the body arrives, for
// readers that must see the decoded bytes while the body is still running
// (an event stream). The codings, their leniencies and limits are
// ContentDecoder's: both run the same DecodingChain.

#include "body/ContentCodings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace ostra::http {

class IncrementalContentDecoder {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // Throws EngineFailure for a coding ContentDecoder does not know, or too
    // many of them.
    IncrementalContentDecoder(std::string_view contentEncoding, size_t outputLimit);
    IncrementalContentDecoder(const IncrementalContentDecoder&) = delete;
    IncrementalContentDecoder& operator=(const IncrementalContentDecoder&) = delete;

    bool isIdentity() const { return !chain_; }

    // Decodes `encoded` and hands every decoded piece to `sink` before it
    // returns. Corrupt data stops the decoder (`failed()`): what decoded
    // before it was handed on; later pushes do nothing.
    void push(std::span<const uint8_t> encoded, const Sink& sink);

    bool failed() const { return failed_; }
    // The output limit was reached: later bytes are not decoded.
    bool capped() const { return capped_; }
    // Nothing more can come out (the outermost stream ended, it failed, or
    // the limit was reached).
    bool isDone() const;

private:
    std::optional<DecodingChain> chain_; // none for identity
    size_t outputLimit_;
    size_t produced_ = 0; // identity only
    bool failed_ = false;
    bool capped_ = false;
};

} // namespace ostra::http
