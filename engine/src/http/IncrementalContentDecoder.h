#pragma once

// Undoes a body's Content-Encoding piece by piece as the body arrives, for
// readers that must see the decoded bytes while the body is still running
// (an event stream). The codings and their leniencies are those of
// ContentDecoder: gzip and x-gzip (concatenated members too), deflate (zlib
// wrapped or raw), br, zstd (window up to 8 MiB), chains undone right to
// left; bytes after the end of a stream are ignored.
//
// Each coding keeps one 32 KiB buffer and its codec's window; decoded bytes
// are handed on at once, never collected. The decoded output stops at
// `outputLimit` bytes and every intermediate stage a little past it, so a
// bomb costs bounded work.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ostra::http {

class IncrementalContentDecoder {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // Throws EngineFailure for a coding ContentDecoder does not know, or too
    // many of them.
    IncrementalContentDecoder(std::string_view contentEncoding, size_t outputLimit);
    ~IncrementalContentDecoder();
    IncrementalContentDecoder(const IncrementalContentDecoder&) = delete;
    IncrementalContentDecoder& operator=(const IncrementalContentDecoder&) = delete;

    bool isIdentity() const { return stages_.empty(); }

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

    class Stage;

private:
    void pushInto(size_t index, std::span<const uint8_t> bytes, const Sink& sink);

    std::vector<std::unique_ptr<Stage>> stages_; // in the order they are undone
    size_t outputLimit_;
    size_t produced_ = 0;
    bool failed_ = false;
    bool capped_ = false;
};

} // namespace ostra::http
