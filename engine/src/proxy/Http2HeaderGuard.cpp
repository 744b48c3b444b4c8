#include "proxy/Http2HeaderGuard.h"

#include <algorithm>
#include <array>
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

// HPACK's Huffman code lengths by symbol (the code is canonical, so the
// lengths make it); the end-of-string symbol, 30 bits, is left out.
constexpr std::array<uint8_t, 256> kHuffmanBits {
    13, 23, 28, 28, 28, 28, 28, 28, 28, 24, 30, 28, 28, 30, 28, 28, 28, 28, 28, 28, 28, 28, 30, 28, 28, 28, 28, 28, 28,
    28, 28, 28, 6,  10, 10, 12, 13, 6,  8,  11, 10, 10, 8,  11, 8,  6,  6,  6,  5,  5,  5,  6,  6,  6,  6,  6,  6,  6,
    7,  8,  15, 6,  12, 10, 13, 6,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,
    7,  8,  7,  8,  13, 19, 13, 14, 6,  15, 5,  6,  5,  6,  5,  6,  6,  6,  5,  7,  7,  6,  6,  6,  5,  6,  7,  6,  5,
    5,  6,  7,  7,  7,  7,  7,  15, 11, 14, 13, 28, 20, 22, 20, 20, 22, 22, 22, 23, 22, 23, 23, 23, 23, 23, 24, 23, 24,
    24, 22, 23, 24, 23, 23, 23, 23, 21, 22, 23, 22, 23, 23, 24, 22, 21, 20, 22, 22, 23, 23, 21, 23, 22, 22, 24, 21, 22,
    23, 23, 21, 21, 22, 21, 23, 22, 23, 23, 20, 22, 22, 22, 23, 22, 22, 23, 26, 26, 20, 19, 22, 23, 22, 25, 26, 26, 26,
    27, 27, 26, 24, 25, 19, 21, 26, 27, 27, 26, 27, 24, 21, 21, 26, 26, 28, 27, 27, 27, 20, 24, 20, 21, 22, 21, 21, 23,
    22, 22, 25, 25, 24, 24, 26, 23, 26, 27, 26, 26, 27, 27, 27, 27, 27, 28, 27, 27, 27, 27, 27, 26};
constexpr int kMaxHuffmanBits = 30;

// The first code of each length and how many codes have it.
struct HuffmanShape {
    std::array<uint32_t, kMaxHuffmanBits + 1> first {};
    std::array<uint32_t, kMaxHuffmanBits + 1> count {};

    constexpr HuffmanShape()
    {
        for (const uint8_t bits : kHuffmanBits)
            ++count[bits];
        ++count[kMaxHuffmanBits]; // end of string
        uint32_t code = 0;
        for (int bits = 1; bits <= kMaxHuffmanBits; ++bits) {
            code = (code + count[bits - 1]) << 1;
            first[bits] = code;
        }
    }
};
constexpr HuffmanShape kHuffman;

// How many bytes a Huffman-coded string decodes to (the padding at its end
// makes no byte).
size_t huffmanDecodedSize(std::string_view coded)
{
    size_t symbols = 0;
    uint32_t code = 0;
    int bits = 0;
    for (const char c : coded) {
        const auto byte = static_cast<uint8_t>(c);
        for (int bit = 7; bit >= 0; --bit) {
            code = code << 1 | ((byte >> bit) & 1u);
            ++bits;
            if (code - kHuffman.first[bits] < kHuffman.count[bits]) {
                ++symbols;
                code = 0;
                bits = 0;
            } else if (bits == kMaxHuffmanBits) {
                return symbols; // not a code: nghttp2 refuses it
            }
        }
    }
    return symbols;
}

// A string of a header block as coded.
struct HpackString {
    std::string_view bytes;
    bool huffman = false;

    // What it decodes to at most (Huffman codes are at least five bits
    // long), without decoding.
    size_t atMost() const { return huffman ? (bytes.size() * 8 + 4) / 5 : bytes.size(); }
    size_t decoded() const { return huffman ? huffmanDecodedSize(bytes) : bytes.size(); }
};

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

    std::optional<HpackString> string()
    {
        if (atEnd())
            return std::nullopt;
        const bool huffman = (peek() & 0x80) != 0;
        const std::optional<uint32_t> length = integer(7);
        if (!length || *length > data_.size() - pos_)
            return std::nullopt;
        HpackString out {data_.substr(pos_, *length), huffman};
        pos_ += *length;
        return out;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

// Whether nghttp2 could not take the field, or its stream would refuse it.
bool isOversized(const HpackString& name, const HpackString& value)
{
    // nghttp2 refuses a string coded in more bytes than this, whatever it
    // decodes to, and ends the connection.
    constexpr size_t kMaxCodedString = 64 * 1024;
    if (name.bytes.size() > kMaxCodedString || value.bytes.size() > kMaxCodedString)
        return true;
    if (name.atMost() + value.atMost() <= Http2HeaderGuard::kMaxFieldBytes)
        return false;
    return name.decoded() + value.decoded() > Http2HeaderGuard::kMaxFieldBytes;
}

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
        HpackString name; // a name from a table was decoded before
        if (*nameIndex == 0) {
            const std::optional<HpackString> literal = reader.string();
            if (!literal)
                return false;
            name = *literal;
        }
        const std::optional<HpackString> value = reader.string();
        if (!value)
            return false;
        if (!isOversized(name, *value))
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

void Http2HeaderGuard::passInto(std::string_view input, std::string& out)
{
    out.clear();
    if (overflowed_)
        return;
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
            // Nothing of it reached nghttp2, whose header table would be
            // out of step without it: the connection cannot go on.
            overflowed_ = true;
            inBlock_ = false;
            block_.clear();
            rawBlock_.clear();
            priority_.clear();
            break;
        }
        if (flags & kEndHeaders)
            finishBlock(out);
    }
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
