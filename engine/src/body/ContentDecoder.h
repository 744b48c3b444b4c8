#pragma once

#include "body/ContentCodings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

// Bytes of a body with its Content-Encoding undone.
struct DecodedContent {
    std::string bytes;
    // Decoding stopped at the output limit: more output was coming. `bytes`
    // holds at most the limit (fewer only when an intermediate coding of a
    // chain hit its own bound first).
    bool truncated = false;
    // The encoded data ended before its coding said it was complete (a
    // capture cut short, a missing gzip trailer): `bytes` is everything that
    // decoded up to that point. Never set together with `truncated`.
    bool incomplete = false;
};

// Undoes the chain of content codings named by a Content-Encoding header
// value. The codings were applied left to right, so they are undone right to
// left. Supported: gzip and x-gzip (concatenated members too), deflate (zlib
// wrapped or raw, told apart by the zlib header), br, zstd and identity;
// names are case-insensitive, empty list elements are ignored.
//
// The whole body is pushed through a DecodingChain: fixed-size buffers, only
// the final output grows, and never past `outputLimit` bytes of capacity, so
// a decompression bomb costs at most the limit in memory and a bounded
// amount of work (every intermediate stage stops a little past the limit as
// well).
//
// Throws EngineFailure: "unsupported content encoding: <name>" for a coding
// it does not know (checked on construction, before any data is read),
// "too many content encodings: <n>" for chains longer than
// kMaxContentCodings, and "invalid <coding> data: <detail>" for corrupt data
// (bad header, bad checksum, a broken stream), even after some output.
// Bytes after the end of a deflate, br stream or the last gzip member are
// ignored, as browsers do; an empty input decodes to nothing under any
// coding and is complete.
class ContentDecoder {
public:
    static constexpr size_t kMaxContentCodings = ostra::kMaxContentCodings;

    explicit ContentDecoder(std::string_view contentEncoding);

    // True when the header names no coding but identity: decode() would copy.
    bool isIdentity() const { return codings_.empty(); }

    DecodedContent decode(std::string_view encoded, size_t outputLimit) const;

private:
    std::vector<ContentCoding> codings_; // in the order they are undone
};

// ContentDecoder(contentEncoding).decode(encoded, outputLimit).
DecodedContent decodeContent(std::string_view encoded, std::string_view contentEncoding, size_t outputLimit);

} // namespace ostra
