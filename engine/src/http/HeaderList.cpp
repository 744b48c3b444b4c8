#include "http/HeaderList.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"

#include <array>
#include <cstring>
#include <iterator>
#include <limits>

namespace ostra::http {

namespace {

// Two layouts, told apart by the first two bytes. A head of at most 32,767
// bytes of text (common names and values not counted) and 65,535 fields is
// small: the field count (never 0: an empty list has no block), then for
// each field two 16-bit words: where its name ends in the text, or
// kKnownName, the number of a common value kept once for every list (0:
// the value is text) and the number of a common name (neither takes text),
// then where its value ends. The last value's end is the text's size.
// Anything larger: two zero bytes, two spare, the count and the byte count,
// then each field's start, name length and value length, all 32-bit, every
// name and value in the text.
constexpr size_t kSmallPrefixBytes = sizeof(uint16_t);
constexpr size_t kSmallEntryBytes = 2 * sizeof(uint16_t);
constexpr size_t kLargePrefixBytes = 2 * sizeof(uint16_t) + 2 * sizeof(uint32_t);
constexpr size_t kLargeEntryBytes = 3 * sizeof(uint32_t);
constexpr uint16_t kKnownName = 0x8000;
constexpr unsigned kKnownValueShift = 7;
constexpr uint16_t kKnownNameMask = (1u << kKnownValueShift) - 1;
constexpr size_t kSmallMostText = kKnownName - 1;
constexpr size_t kSmallMostFields = std::numeric_limits<uint16_t>::max();

// Names most heads carry, byte for byte as they come (HTTP/1.1's usual case,
// HTTP/2's lower case and its pseudo-header fields): a name is kept by
// number only when it matches one exactly, so every name reads back as it
// was received.
// clang-format off
constexpr std::string_view kKnownNames[] = {
    "Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Connection", "Keep-Alive", "Content-Type",
    "Content-Length", "Content-Encoding", "Transfer-Encoding", "Date", "Server", "Last-Modified", "ETag",
    "Accept-Ranges", "Cache-Control", "Expires", "Pragma", "Vary", "Age", "Location", "Cookie", "Set-Cookie",
    "Referer", "Origin", "Authorization", "If-None-Match", "If-Modified-Since", "Upgrade",
    "Access-Control-Allow-Origin", "Strict-Transport-Security", "X-Content-Type-Options", "X-Frame-Options",
    "Upgrade-Insecure-Requests", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Sec-Fetch-User",
    "Content-Security-Policy", "Content-Disposition", "X-Requested-With", "Alt-Svc", "Via", "Priority", "host",
    "user-agent", "accept", "accept-encoding", "accept-language", "content-type", "content-length",
    "content-encoding", "date", "server", "last-modified", "etag", "accept-ranges", "cache-control", "expires",
    "vary", "age", "location", "cookie", "set-cookie", "referer", "origin", "authorization", "if-none-match",
    "if-modified-since", "access-control-allow-origin", "strict-transport-security", "x-content-type-options",
    "x-frame-options", "upgrade-insecure-requests", "sec-fetch-site", "sec-fetch-mode", "sec-fetch-dest",
    "sec-fetch-user", "content-security-policy", "content-disposition", "x-requested-with", "alt-svc", "via",
    "priority", "sec-ch-ua", "sec-ch-ua-mobile", "sec-ch-ua-platform", "te", "grpc-status", "grpc-message",
    ":method", ":scheme", ":authority", ":path", ":status", ":protocol",
};
// clang-format on
constexpr size_t kKnownNameCount = std::size(kKnownNames);
static_assert(kKnownNameCount <= kKnownNameMask); // numbered in the low bits of a name's word

// Values most heads carry under a common name, byte for byte as they come
// (nginx's "keep-alive", "bytes" and "text/plain" are 25 of the bytes of
// its eight fields). Numbered from 1 in the name's word.
// clang-format off
constexpr std::string_view kKnownValues[] = {
    "keep-alive", "close", "Keep-Alive", "Upgrade", "upgrade", "websocket", "bytes", "none", "chunked", "gzip",
    "br", "deflate", "zstd", "identity", "gzip, deflate", "gzip, deflate, br", "gzip, deflate, br, zstd", "*/*",
    "*", "text/plain", "text/html", "text/css", "text/javascript", "text/xml", "application/json",
    "application/javascript", "application/xml", "application/octet-stream", "application/x-www-form-urlencoded",
    "application/grpc", "text/event-stream", "image/png", "image/jpeg", "image/gif", "image/webp",
    "image/svg+xml", "image/x-icon", "font/woff2", "text/html; charset=utf-8", "text/html; charset=UTF-8",
    "text/plain; charset=utf-8", "text/plain; charset=UTF-8", "application/json; charset=utf-8",
    "application/json; charset=UTF-8", "text/css; charset=utf-8", "application/javascript; charset=utf-8",
    "text/javascript; charset=utf-8", "no-cache", "no-store", "private", "public", "max-age=0",
    "no-cache, no-store, must-revalidate", "Accept-Encoding", "accept-encoding", "Origin", "nosniff", "DENY",
    "SAMEORIGIN", "1; mode=block", "null", "0", "1", "?0", "?1", "\"Linux\"", "\"Windows\"", "\"macOS\"",
    "same-origin", "same-site", "cross-site", "cors", "no-cors", "navigate", "empty", "document", "script",
    "style", "image", "font", "trailers", "GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "http",
    "https", "/", "200", "204", "206", "301", "302", "304", "400", "401", "403", "404", "500", "502", "503",
    "en-US,en;q=0.9", "en-US,en;q=0.5", "nginx", "cloudflare", "Apache", "AmazonS3", "HIT", "MISS",
};
// clang-format on
constexpr size_t kKnownValueCount = std::size(kKnownValues);
static_assert(kKnownValueCount < (kKnownName >> kKnownValueShift)); // numbered from 1 above the name's number
constexpr size_t kKnownValueMostBytes = 39;
static_assert([] {
    for (const auto value : kKnownValues) {
        if (value.empty() || value.size() > kKnownValueMostBytes)
            return false;
    }
    return true;
}());

// The number of `name` among the known names, or kKnownNameCount.
size_t knownName(std::string_view name)
{
    // Names grouped by length, so a lookup compares with a few at most.
    static const auto byLength = [] {
        std::array<std::vector<uint8_t>, 32> table;
        for (size_t i = 0; i < kKnownNameCount; ++i)
            table[kKnownNames[i].size()].push_back(static_cast<uint8_t>(i));
        return table;
    }();
    if (name.size() >= byLength.size())
        return kKnownNameCount;
    // The first byte tells most names of a length apart ("Date", "date",
    // "ETag", ":path") before a whole comparison.
    for (const uint8_t i : byLength[name.size()]) {
        if (kKnownNames[i][0] == name[0] && kKnownNames[i] == name)
            return i;
    }
    return kKnownNameCount;
}

// The number of `value` among the known values from 1, or 0.
size_t knownValue(std::string_view value)
{
    static const auto byLength = [] {
        std::array<std::vector<uint8_t>, kKnownValueMostBytes + 1> table;
        for (size_t i = 0; i < kKnownValueCount; ++i)
            table[kKnownValues[i].size()].push_back(static_cast<uint8_t>(i));
        return table;
    }();
    if (value.empty() || value.size() >= byLength.size())
        return 0;
    for (const uint8_t i : byLength[value.size()]) {
        if (kKnownValues[i][0] == value[0] && kKnownValues[i] == value)
            return i + 1;
    }
    return 0;
}

uint16_t readU16(const char* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint32_t readU32(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
char* put(char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

} // namespace

HeaderList::HeaderList(const std::vector<HeaderField>& fields)
{
    if (fields.empty())
        return;
    if (fields.size() > std::numeric_limits<uint32_t>::max())
        throw EngineFailure("the header fields are too large");
    // Known names and values are looked up once: a name's word (kKnownName
    // with the numbers) for a known name, else 0.
    std::array<uint16_t, 64> knownFew;
    std::vector<uint16_t> knownMany;
    uint16_t* known = knownFew.data();
    if (fields.size() > knownFew.size()) {
        knownMany.resize(fields.size());
        known = knownMany.data();
    }
    size_t textBytes = 0;
    size_t knownBytes = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        textBytes += field.name.size() + field.value.size();
        known[i] = 0;
        if (fields.size() > kSmallMostFields)
            continue;
        const size_t name = knownName(field.name);
        if (name == kKnownNameCount)
            continue;
        const size_t value = knownValue(field.value);
        known[i] = static_cast<uint16_t>(kKnownName | value << kKnownValueShift | name);
        knownBytes += field.name.size() + (value != 0 ? field.value.size() : 0);
    }
    if (textBytes > std::numeric_limits<uint32_t>::max())
        throw EngineFailure("the header fields are too large");
    const bool small = textBytes - knownBytes <= kSmallMostText && fields.size() <= kSmallMostFields;
    if (small)
        textBytes -= knownBytes;
    const size_t total = small ? kSmallPrefixBytes + fields.size() * kSmallEntryBytes + textBytes
                               : kLargePrefixBytes + fields.size() * kLargeEntryBytes + textBytes;
    block_ = std::make_unique_for_overwrite<char[]>(total);
    char* table = block_.get();
    if (small) {
        table = put(table, static_cast<uint16_t>(fields.size()));
    } else {
        table = put(table, uint16_t {0});
        table = put(table, uint16_t {0});
        table = put(table, static_cast<uint32_t>(fields.size()));
        table = put(table, static_cast<uint32_t>(textBytes));
    }
    char* text = table + fields.size() * (small ? kSmallEntryBytes : kLargeEntryBytes);
    size_t at = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        if (small) {
            if (known[i] != 0) {
                table = put(table, known[i]);
            } else {
                std::memcpy(text + at, field.name.data(), field.name.size());
                at += field.name.size();
                table = put(table, static_cast<uint16_t>(at));
            }
            if ((known[i] & ~kKnownName) >> kKnownValueShift == 0) {
                std::memcpy(text + at, field.value.data(), field.value.size());
                at += field.value.size();
            }
            table = put(table, static_cast<uint16_t>(at));
        } else {
            std::memcpy(text + at, field.name.data(), field.name.size());
            std::memcpy(text + at + field.name.size(), field.value.data(), field.value.size());
            table = put(table, static_cast<uint32_t>(at));
            table = put(table, static_cast<uint32_t>(field.name.size()));
            table = put(table, static_cast<uint32_t>(field.value.size()));
            at += field.name.size() + field.value.size();
        }
    }
}

HeaderList::HeaderList(const HeaderList& other)
{
    if (!other.block_)
        return;
    const size_t total = other.blockBytes();
    block_ = std::make_unique_for_overwrite<char[]>(total);
    std::memcpy(block_.get(), other.block_.get(), total);
}

HeaderList& HeaderList::operator=(const HeaderList& other)
{
    if (this != &other)
        *this = HeaderList(other);
    return *this;
}

bool HeaderList::isSmall() const
{
    return readU16(block_.get()) != 0;
}

size_t HeaderList::size() const
{
    if (!block_)
        return 0;
    return isSmall() ? readU16(block_.get()) : readU32(block_.get() + 2 * sizeof(uint16_t));
}

size_t HeaderList::blockBytes() const
{
    if (isSmall())
        return kSmallPrefixBytes + size() * kSmallEntryBytes
               + readU16(block_.get() + kSmallPrefixBytes + size() * kSmallEntryBytes - sizeof(uint16_t));
    return kLargePrefixBytes + size() * kLargeEntryBytes
           + readU32(block_.get() + 2 * sizeof(uint16_t) + sizeof(uint32_t));
}

const char* HeaderList::bytes() const
{
    return isSmall() ? block_.get() + kSmallPrefixBytes + size() * kSmallEntryBytes
                     : block_.get() + kLargePrefixBytes + size() * kLargeEntryBytes;
}

HeaderFieldView HeaderList::operator[](size_t index) const
{
    if (isSmall()) {
        const char* entry = block_.get() + kSmallPrefixBytes + index * kSmallEntryBytes;
        const size_t at = index == 0 ? 0 : readU16(entry - sizeof(uint16_t));
        const uint16_t name = readU16(entry);
        const size_t valueEnd = readU16(entry + sizeof(uint16_t));
        const char* text = bytes();
        if (name & kKnownName) {
            const size_t value = (name & ~kKnownName) >> kKnownValueShift;
            return {kKnownNames[name & kKnownNameMask],
                    value != 0 ? kKnownValues[value - 1] : std::string_view(text + at, valueEnd - at)};
        }
        return {std::string_view(text + at, name - at), std::string_view(text + name, valueEnd - name)};
    }
    const char* entry = block_.get() + kLargePrefixBytes + index * kLargeEntryBytes;
    const char* text = bytes() + readU32(entry);
    const size_t nameLength = readU32(entry + sizeof(uint32_t));
    return {std::string_view(text, nameLength),
            std::string_view(text + nameLength, readU32(entry + 2 * sizeof(uint32_t)))};
}

std::optional<HeaderFieldView> HeaderList::find(std::string_view name) const
{
    for (const auto field : *this) {
        if (equalsAsciiCaseInsensitive(field.name, name))
            return field;
    }
    return std::nullopt;
}

bool HeaderList::hasToken(std::string_view name, std::string_view token) const
{
    for (const auto field : *this) {
        if (equalsAsciiCaseInsensitive(field.name, name) && valueHasToken(field.value, token))
            return true;
    }
    return false;
}

std::vector<HeaderField> HeaderList::toVector() const
{
    std::vector<HeaderField> out;
    out.reserve(size());
    for (const auto field : *this)
        out.push_back(HeaderField {std::string(field.name), std::string(field.value)});
    return out;
}

bool HeaderList::operator==(const HeaderList& other) const
{
    if (size() != other.size())
        return false;
    for (size_t i = 0; i < size(); ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

bool HeaderList::operator==(const std::vector<HeaderField>& fields) const
{
    if (size() != fields.size())
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!((*this)[i] == fields[i]))
            return false;
    }
    return true;
}

bool namesWebSocketUpgrade(const HeaderList& fields)
{
    return fields.hasToken("Connection", "upgrade") && fields.hasToken("Upgrade", "websocket");
}

} // namespace ostra::http
