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
// bytes of text (common names not counted) and 65,535 fields is small: the
// field count (never 0: an empty list has no block), the text's byte count,
// then for each field two 16-bit words: where its name ends in the text, or
// kKnownName and the number of a common name kept once for every list (such
// a name takes no text), then where its value ends. Anything larger: two zero
// bytes, two spare, the count and the byte count, then each field's start,
// name length and value length, all 32-bit, every name in the text.
constexpr size_t kSmallPrefixBytes = 2 * sizeof(uint16_t);
constexpr size_t kSmallEntryBytes = 2 * sizeof(uint16_t);
constexpr size_t kLargePrefixBytes = 2 * sizeof(uint16_t) + 2 * sizeof(uint32_t);
constexpr size_t kLargeEntryBytes = 3 * sizeof(uint32_t);
constexpr uint16_t kKnownName = 0x8000;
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
static_assert(kKnownNameCount < 256); // numbered in a byte while a list is made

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
    // Known names are looked up once: their numbers, or kKnownNameCount.
    std::array<uint8_t, 64> knownFew;
    std::vector<uint8_t> knownMany;
    uint8_t* known = knownFew.data();
    if (fields.size() > knownFew.size()) {
        knownMany.resize(fields.size());
        known = knownMany.data();
    }
    size_t textBytes = 0;
    size_t knownNameBytes = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        textBytes += field.name.size() + field.value.size();
        known[i] = fields.size() <= kSmallMostFields ? static_cast<uint8_t>(knownName(field.name))
                                                     : static_cast<uint8_t>(kKnownNameCount);
        if (known[i] != kKnownNameCount)
            knownNameBytes += field.name.size();
    }
    if (textBytes > std::numeric_limits<uint32_t>::max())
        throw EngineFailure("the header fields are too large");
    const bool small = textBytes - knownNameBytes <= kSmallMostText && fields.size() <= kSmallMostFields;
    if (small)
        textBytes -= knownNameBytes;
    const size_t total = small ? kSmallPrefixBytes + fields.size() * kSmallEntryBytes + textBytes
                               : kLargePrefixBytes + fields.size() * kLargeEntryBytes + textBytes;
    block_ = std::make_unique_for_overwrite<char[]>(total);
    char* table = block_.get();
    if (small) {
        table = put(table, static_cast<uint16_t>(fields.size()));
        table = put(table, static_cast<uint16_t>(textBytes));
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
            if (known[i] != kKnownNameCount) {
                table = put(table, static_cast<uint16_t>(kKnownName | known[i]));
            } else {
                std::memcpy(text + at, field.name.data(), field.name.size());
                at += field.name.size();
                table = put(table, static_cast<uint16_t>(at));
            }
            std::memcpy(text + at, field.value.data(), field.value.size());
            at += field.value.size();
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
        return kSmallPrefixBytes + size() * kSmallEntryBytes + readU16(block_.get() + sizeof(uint16_t));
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
        if (name & kKnownName)
            return {kKnownNames[name & ~kKnownName], std::string_view(text + at, valueEnd - at)};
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
