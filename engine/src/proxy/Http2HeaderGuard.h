#pragma once

// Stands between an HTTP/2 client's bytes and nghttp2: nghttp2 decodes no
// header string coded in more than 64 KiB and ends the whole connection
// with a compression error when one comes. The guard reads the
// frames as they pass, holds each header block (HEADERS and its
// CONTINUATIONs) until it is whole, and replaces every such field with a
// marker field (`kOversizedMarker`, a name nghttp2 reports as invalid), so
// only that stream is refused (fields that decode to more than 64 KiB,
// which the stream would refuse anyway, too). The decoder's table stays as the client's
// encoder keeps it: a field the client added to its table (which, being
// larger than any table, emptied it) becomes a marker that is itself too
// large to keep and empties ours. Everything else passes byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostra::proxy {

class Http2HeaderGuard {
public:
    // Not a valid field name (a space): a client's own field of that name
    // is invalid as well.
    static constexpr std::string_view kOversizedMarker = "oversized field";
    // A field whose name and value decode to more than this is replaced
    // (its stream would refuse it), and so is one with a string nghttp2
    // cannot take (coded in more than 64 KiB).
    static constexpr size_t kMaxFieldBytes = 64 * 1024;
    // The frame size we announce (HTTP/2's default); larger frames pass
    // unread (nghttp2 refuses them). A header block whose frames come to
    // more than kMaxBlockBytes is not passed at all: the guard stops there
    // (overflowed()), and the connection must end.
    static constexpr size_t kMaxFrameBytes = 16 * 1024;
    static constexpr size_t kMaxBlockBytes = 256 * 1024;

    // `prefaceBytes`: bytes that come before the first frame (a client's
    // connection preface).
    explicit Http2HeaderGuard(size_t prefaceBytes = 0) : prefaceLeft_(prefaceBytes) {}

    // The bytes to hand to nghttp2 for `input`, which continues what came
    // before: possibly fewer (a frame or block not whole yet), more, or
    // rewritten.
    std::string pass(std::string_view input)
    {
        std::string out;
        passInto(input, out);
        return out;
    }
    // The same into `out`, emptied first: a reader that keeps it from one
    // read to the next allocates nothing for the bytes passed on. `input`
    // must not point into `out`.
    void passInto(std::string_view input, std::string& out);

    // A header block grew past kMaxBlockBytes (an endless run of
    // CONTINUATION frames): nothing more passes.
    bool overflowed() const { return overflowed_; }

    // What was held back at most at one time (frames and blocks not whole).
    size_t heldBytes() const { return pending_.size() + block_.size() + rawBlock_.size(); }

private:
    void passThrough(std::string& out, std::string_view& input);
    // The block is whole: it goes out as it came or rewritten.
    void finishBlock(std::string& out);
    // The block is not what the guard reads: its frames go out as they came.
    void abandonBlock(std::string& out);

    size_t prefaceLeft_;
    size_t passLeft_ = 0; // of a frame that passes unread
    std::string pending_; // a frame not whole yet
    bool inBlock_ = false;
    bool overflowed_ = false;
    uint32_t blockStream_ = 0;
    uint8_t blockFlags_ = 0; // of its HEADERS frame: END_STREAM, PRIORITY
    std::string priority_;   // the HEADERS frame's priority fields
    std::string block_;      // the header block fragments joined
    std::string rawBlock_;   // its frames as they came
};

// Rewrites a whole header block as described above; false when it needs
// no change or cannot be read (nghttp2 then judges it as it came).
bool rewriteOversizedFields(std::string_view block, std::string& rewritten);

} // namespace ostra::proxy
