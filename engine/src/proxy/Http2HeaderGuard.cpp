#include "proxy/Http2HeaderGuard.h"

#include <algorithm>
#include <optional>

namespace ostra::proxy {

namespace {

constexpr size_t kFrameHeader = 9;
constexpr uint8_t kHeadersType = 0x1;
constexpr uint8_t kContinuationType = 0x9;
constexpr uint8_t kEndStream = 0x1;
constexpr uint8_t kEndHeaders = 0x4;
constexpr uint8_t kPadded = 0x8;
constexpr uint8_t kPriority = 0x20;
// Larger than any decoder table we allow (HTTP/2's default 4096 bytes;
// the proxy announces no other): the marker that stands for a field the
// client added to its table empties ours as the field emptied its.
constexpr size_t kTableEmptyingValue = 4096;

// Reads HPACK's integers and strings; nullopt past the end or beyond 2^28.
class HpackReader {
public:
    explicit HpackReader(std::string_view data) : data_(data) {}

    bool atEnd() const { return pos_ >= data_.size(); }
    size_t position() const { return pos_; }
    uint8_t peek() const { return static_cast<uint8_t>(data_[pos_]); }

    std::optional<uint32_t> integer(int prefixBits)
    {
        if (atEnd())
            return std::nullopt;
        const uint32_t mask = (1u << prefixBits) - 1;
        uint32_t value = static_cast<uint8_t>(data_[pos_++]) & mask;
        if (value < mask)
            return value;
        for (int shift = 0; shift <= 21; shift += 7) {
            if (atEnd())
                return std::nullopt;
            const auto byte = static_cast<uint8_t>(data_[pos_++]);
            value += static_cast<uint32_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    }

    // A string's length as it decodes at most (Huffman codes are at least
    // five bits long), after skipping it.
    std::optional<size_t> string()
    {
        if (atEnd())
            return std::nullopt;
        const bool huffman = (peek() & 0x80) != 0;
        const std::optional<uint32_t> length = integer(7);
        if (!length || *length > data_.size() - pos_)
            return std::nullopt;
        pos_ += *length;
        return huffman ? (static_cast<size_t>(*length) * 8 + 4) / 5 : *length;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

void appendInteger(std::string& out, uint8_t firstBits, int prefixBits, size_t value)
{
    const size_t mask = (size_t {1} << prefixBits) - 1;
    if (value < mask) {
        out.push_back(static_cast<char>(firstBits | value));
        return;
    }
    out.push_back(static_cast<char>(firstBits | mask));
    value -= mask;
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void appendMarker(std::string& out, bool indexed)
{
    appendInteger(out, indexed ? 0x40 : 0x00, indexed ? 6 : 4, 0);
    appendInteger(out, 0x00, 7, Http2HeaderGuard::kOversizedMarker.size());
    out.append(Http2HeaderGuard::kOversizedMarker);
    const size_t valueLength = indexed ? kTableEmptyingValue : 0;
    appendInteger(out, 0x00, 7, valueLength);
    out.append(valueLength, 'x');
}

void appendFrameHeader(std::string& out, size_t length, uint8_t type, uint8_t flags, uint32_t stream)
{
    out.push_back(static_cast<char>(length >> 16 & 0xFF));
    out.push_back(static_cast<char>(length >> 8 & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(flags));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(stream >> shift & 0xFF));
}

size_t frameLength(std::string_view header)
{
    return static_cast<size_t>(static_cast<uint8_t>(header[0])) << 16
           | static_cast<size_t>(static_cast<uint8_t>(header[1])) << 8 | static_cast<uint8_t>(header[2]);
}

uint32_t frameStream(std::string_view header)
{
    uint32_t id = 0;
    for (int i = 5; i < 9; ++i)
        id = id << 8 | static_cast<uint8_t>(header[i]);
    return id & 0x7FFFFFFF;
}

} // namespace

bool rewriteOversizedFields(std::string_view block, std::string& rewritten)
{
    HpackReader reader(block);
    std::string out;
    size_t copiedUpTo = 0;
    bool changed = false;
    while (!reader.atEnd()) {
        const size_t start = reader.position();
        const uint8_t first = reader.peek();
        if (first & 0x80) { // an indexed field
            if (!reader.integer(7))
                return false;
            continue;
        }
        if ((first & 0xE0) == 0x20) { // a table size update
            if (!reader.integer(5))
                return false;
            continue;
        }
        const bool indexed = (first & 0xC0) == 0x40;
        const std::optional<uint32_t> nameIndex = reader.integer(indexed ? 6 : 4);
        if (!nameIndex)
            return false;
        size_t nameBytes = 0; // a name from a table was decoded before
        if (*nameIndex == 0) {
            const std::optional<size_t> name = reader.string();
            if (!name)
                return false;
            nameBytes = *name;
        }
        const std::optional<size_t> value = reader.string();
        if (!value)
            return false;
        if (nameBytes + *value <= Http2HeaderGuard::kMaxFieldBytes)
            continue;
        out.append(block.substr(copiedUpTo, start - copiedUpTo));
        appendMarker(out, indexed);
        copiedUpTo = reader.position();
        changed = true;
    }
    if (!changed)
        return false;
    out.append(block.substr(copiedUpTo));
    rewritten = std::move(out);
    return true;
}

std::string Http2HeaderGuard::pass(std::string_view input)
{
    std::string out;
    if (prefaceLeft_ > 0) {
        const size_t n = std::min(prefaceLeft_, input.size());
        out.append(input.substr(0, n));
        input.remove_prefix(n);
        prefaceLeft_ -= n;
    }
    for (;;) {
        if (passLeft_ > 0) {
            if (input.empty())
                break;
            passThrough(out, input);
            continue;
        }
        if (pending_.size() < kFrameHeader) {
            const size_t n = std::min(kFrameHeader - pending_.size(), input.size());
            pending_.append(input.substr(0, n));
            input.remove_prefix(n);
            if (pending_.size() < kFrameHeader)
                break;
        }
        const size_t length = frameLength(pending_);
        const auto type = static_cast<uint8_t>(pending_[3]);
        const auto flags = static_cast<uint8_t>(pending_[4]);
        const uint32_t stream = frameStream(pending_);
        if (inBlock_ && unreadBlock_) {
            // The rest of a block too large to hold goes on unread.
            if (type != kContinuationType || (flags & kEndHeaders))
                inBlock_ = unreadBlock_ = false;
            out.append(pending_);
            pending_.clear();
            passLeft_ = length;
            continue;
        }
        if (inBlock_ && (type != kContinuationType || stream != blockStream_ || length > kMaxFrameBytes)) {
            // Not a block's continuation: nghttp2 says what is wrong.
            abandonBlock(out);
            continue;
        }
        if (!inBlock_ && (type != kHeadersType || length > kMaxFrameBytes)) {
            out.append(pending_);
            pending_.clear();
            passLeft_ = length;
            continue;
        }
        // A HEADERS or CONTINUATION frame, read whole.
        const size_t n = std::min(kFrameHeader + length - pending_.size(), input.size());
        pending_.append(input.substr(0, n));
        input.remove_prefix(n);
        if (pending_.size() < kFrameHeader + length)
            break;
        std::string_view payload = std::string_view(pending_).substr(kFrameHeader);
        if (type == kHeadersType) {
            size_t padding = 0;
            if (flags & kPadded) {
                padding = payload.empty() ? 1 : static_cast<uint8_t>(payload[0]);
                payload.remove_prefix(std::min<size_t>(1, payload.size()));
            }
            const size_t priorityBytes = (flags & kPriority) ? 5 : 0;
            if (padding + priorityBytes > payload.size()) {
                out.append(pending_);
                pending_.clear();
                continue;
            }
            priority_ = std::string(payload.substr(0, priorityBytes));
            payload = payload.substr(priorityBytes, payload.size() - priorityBytes - padding);
            blockStream_ = stream;
            blockFlags_ = flags & (kEndStream | kPriority);
            inBlock_ = true;
        }
        block_.append(payload);
        rawBlock_.append(pending_);
        pending_.clear();
        if (rawBlock_.size() > kMaxBlockBytes) {
            out.append(rawBlock_);
            block_.clear();
            rawBlock_.clear();
            if (flags & kEndHeaders)
                inBlock_ = false;
            else
                unreadBlock_ = true;
            continue;
        }
        if (flags & kEndHeaders)
            finishBlock(out);
    }
    return out;
}

void Http2HeaderGuard::passThrough(std::string& out, std::string_view& input)
{
    const size_t n = std::min(passLeft_, input.size());
    out.append(input.substr(0, n));
    input.remove_prefix(n);
    passLeft_ -= n;
}

void Http2HeaderGuard::finishBlock(std::string& out)
{
    std::string rewritten;
    if (!rewriteOversizedFields(block_, rewritten)) {
        out.append(rawBlock_);
    } else {
        std::string_view rest = rewritten;
        bool first = true;
        do {
            const size_t room = kMaxFrameBytes - (first ? priority_.size() : 0);
            const std::string_view piece = rest.substr(0, room);
            rest.remove_prefix(piece.size());
            const uint8_t last = rest.empty() ? kEndHeaders : 0;
            if (first) {
                appendFrameHeader(out, priority_.size() + piece.size(), kHeadersType, blockFlags_ | last, blockStream_);
                out.append(priority_);
            } else {
                appendFrameHeader(out, piece.size(), kContinuationType, last, blockStream_);
            }
            out.append(piece);
            first = false;
        } while (!rest.empty());
    }
    inBlock_ = false;
    block_.clear();
    rawBlock_.clear();
    priority_.clear();
}

void Http2HeaderGuard::abandonBlock(std::string& out)
{
    out.append(rawBlock_);
    inBlock_ = false;
    block_.clear();
    rawBlock_.clear();
    priority_.clear();
}

} // namespace ostra::proxy
