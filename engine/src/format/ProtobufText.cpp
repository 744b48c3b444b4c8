#include "format/ProtobufText.h"

#include "body/ContentDecoder.h"
#include "format/OutputLimit.h"
#include "text/Hex.h"
#include "text/Utf8.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

namespace ostra {

namespace {

constexpr size_t kMaxProtobufDepth = 64;
// Bytes shown of a value that is neither text nor a message.
constexpr size_t kMaxHexBytes = 4096;
// A gzip-compressed gRPC message is not unpacked past this.
constexpr size_t kMaxGrpcMessageBytes = 64 * 1024 * 1024;

// Not `Bytes`: the engine's C header names its byte record so.
using WireBytes = std::span<const uint8_t>;

std::optional<uint64_t> readVarint(WireBytes bytes, size_t& at)
{
    uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const uint8_t b = bytes[at++];
        value |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
    return std::nullopt;
}

struct Field {
    uint64_t number = 0;
    int wireType = 0;
    uint64_t scalar = 0; // varint, fixed64, fixed32
    WireBytes payload;   // length-delimited
};

// The next field at `at`, or nothing when the bytes there are no field.
std::optional<Field> readField(WireBytes bytes, size_t& at)
{
    size_t pos = at;
    const auto key = readVarint(bytes, pos);
    if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1FFFFFFF)
        return std::nullopt;
    Field field;
    field.number = *key >> 3;
    field.wireType = static_cast<int>(*key & 7);
    switch (field.wireType) {
    case 0: {
        const auto value = readVarint(bytes, pos);
        if (!value)
            return std::nullopt;
        field.scalar = *value;
        break;
    }
    case 1:
    case 5: {
        const size_t width = field.wireType == 1 ? 8 : 4;
        if (bytes.size() - pos < width)
            return std::nullopt;
        for (size_t i = 0; i < width; ++i)
            field.scalar |= uint64_t(bytes[pos + i]) << (8 * i);
        pos += width;
        break;
    }
    case 2: {
        const auto length = readVarint(bytes, pos);
        if (!length || *length > bytes.size() - pos)
            return std::nullopt;
        field.payload = bytes.subspan(pos, static_cast<size_t>(*length));
        pos += static_cast<size_t>(*length);
        break;
    }
    default: // groups (long deprecated) and invalid wire types
        return std::nullopt;
    }
    at = pos;
    return field;
}

bool readsAsMessage(WireBytes bytes)
{
    if (bytes.empty())
        return false;
    size_t at = 0;
    while (at < bytes.size())
        if (!readField(bytes, at))
            return false;
    return true;
}

bool isPrintableText(WireBytes bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text))
        return false;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return false;
    return true;
}

void appendQuoted(std::string& out, WireBytes bytes)
{
    out += '"';
    for (unsigned char c : bytes) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void appendHex(std::string& out, WireBytes bytes)
{
    out += '<';
    const size_t shown = std::min(bytes.size(), kMaxHexBytes);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            out += ' ';
        appendHexByte(out, bytes[i], HexCase::lower);
    }
    if (shown < bytes.size())
        out += " … " + std::to_string(bytes.size()) + " bytes";
    out += '>';
}

class ProtobufPrinter {
public:
    ProtobufPrinter(const FormatOptions& options, size_t inputBytes) : options_(options), limit_(inputBytes) {}

    void message(std::string& out, WireBytes bytes, size_t level, size_t depth)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t start = at;
            const auto field = readField(bytes, at);
            options_.appendIndent(out, level);
            if (!field) {
                out += "unreadable from byte " + std::to_string(start) + ": ";
                appendHex(out, bytes.subspan(start));
                out += '\n';
                break;
            }
            value(out, *field, level, depth);
            limit_.check(out.size());
        }
    }

private:
    void value(std::string& out, const Field& field, size_t level, size_t depth)
    {
        out += std::to_string(field.number);
        char text[64];
        switch (field.wireType) {
        case 0:
            out += ": " + std::to_string(field.scalar);
            if (field.scalar > uint64_t(INT64_MAX))
                out += " (signed: " + std::to_string(static_cast<int64_t>(field.scalar)) + ")";
            break;
        case 1:
            std::snprintf(text, sizeof text, ": 0x%016" PRIx64, field.scalar);
            out += text;
            break;
        case 5:
            std::snprintf(text, sizeof text, ": 0x%08" PRIx32, static_cast<uint32_t>(field.scalar));
            out += text;
            break;
        default: {
            const WireBytes payload = field.payload;
            const bool text = isPrintableText(payload);
            if (payload.empty() || (text && payload[0] >= 0x20)) {
                out += ": ";
                appendQuoted(out, payload);
            } else if (depth < kMaxProtobufDepth && readsAsMessage(payload)) {
                out += " {\n";
                message(out, payload, level + 1, depth + 1);
                options_.appendIndent(out, level);
                out += '}';
            } else if (text) {
                out += ": ";
                appendQuoted(out, payload);
            } else {
                out += ": ";
                appendHex(out, payload);
            }
        }
        }
        out += '\n';
    }

    const FormatOptions& options_;
    OutputLimit limit_;
};

} // namespace

std::string formatProtobuf(std::span<const uint8_t> bytes, const FormatOptions& options)
{
    std::string out;
    ProtobufPrinter(options, bytes.size()).message(out, bytes, 0, 0);
    return out;
}

std::string formatGrpc(std::span<const uint8_t> bytes, const FormatOptions& options)
{
    std::string out;
    ProtobufPrinter printer(options, bytes.size());
    size_t at = 0;
    for (size_t n = 1; at < bytes.size(); ++n) {
        const std::string name = "Message " + std::to_string(n);
        if (bytes.size() - at < 5) {
            out += name + " (incomplete)\n";
            break;
        }
        const bool compressed = bytes[at] & 1;
        const uint32_t length = (uint32_t(bytes[at + 1]) << 24) | (uint32_t(bytes[at + 2]) << 16)
                                | (uint32_t(bytes[at + 3]) << 8) | uint32_t(bytes[at + 4]);
        at += 5;
        if (bytes.size() - at < length) {
            out += name + " (incomplete: " + std::to_string(bytes.size() - at) + " of " + std::to_string(length)
                   + " bytes)\n";
            break;
        }
        const WireBytes payload = bytes.subspan(at, length);
        at += length;
        if (!compressed) {
            out += name + " (" + std::to_string(length) + " bytes)\n";
            printer.message(out, payload, 1, 0);
            continue;
        }
        const bool gzip = payload.size() >= 2 && payload[0] == 0x1F && payload[1] == 0x8B;
        if (!gzip) {
            out += name + " (" + std::to_string(length) + " bytes, compressed)\n";
            options.appendIndent(out, 1);
            appendHex(out, payload);
            out += '\n';
            continue;
        }
        DecodedContent plain;
        try {
            plain = decodeContent(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()),
                                  "gzip", kMaxGrpcMessageBytes);
        } catch (const std::exception&) {
            out += name + " (" + std::to_string(length) + " bytes, compressed, not readable as gzip)\n";
            options.appendIndent(out, 1);
            appendHex(out, payload);
            out += '\n';
            continue;
        }
        out += name + " (" + std::to_string(length) + " bytes, gzip: " + std::to_string(plain.bytes.size())
               + " bytes)\n";
        printer.message(out, {reinterpret_cast<const uint8_t*>(plain.bytes.data()), plain.bytes.size()}, 1, 0);
    }
    return out;
}

} // namespace ostra
