#include "http/HeaderList.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"

#include <cstring>
#include <limits>

namespace ostra::http {

namespace {

// The block starts with the field count and the byte count.
constexpr size_t kPrefixBytes = 2 * sizeof(uint32_t);

uint32_t readU32(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

HeaderList::HeaderList(const std::vector<HeaderField>& fields)
{
    if (fields.empty())
        return;
    size_t textBytes = 0;
    for (const auto& field : fields)
        textBytes += field.name.size() + field.value.size();
    if (textBytes > std::numeric_limits<uint32_t>::max() || fields.size() > std::numeric_limits<uint32_t>::max())
        throw EngineFailure("the header fields are too large");
    const size_t total = kPrefixBytes + fields.size() * sizeof(Entry) + textBytes;
    block_ = std::make_unique_for_overwrite<char[]>(total);
    const auto count = static_cast<uint32_t>(fields.size());
    const auto byteCount = static_cast<uint32_t>(textBytes);
    std::memcpy(block_.get(), &count, sizeof count);
    std::memcpy(block_.get() + sizeof count, &byteCount, sizeof byteCount);
    char* table = block_.get() + kPrefixBytes;
    char* text = table + fields.size() * sizeof(Entry);
    uint32_t at = 0;
    for (const auto& field : fields) {
        const Entry entry {at, static_cast<uint32_t>(field.name.size()), static_cast<uint32_t>(field.value.size())};
        std::memcpy(table, &entry, sizeof entry);
        table += sizeof entry;
        std::memcpy(text + at, field.name.data(), field.name.size());
        std::memcpy(text + at + entry.nameLength, field.value.data(), field.value.size());
        at += entry.nameLength + entry.valueLength;
    }
}

HeaderList::HeaderList(const HeaderList& other)
{
    if (!other.block_)
        return;
    const size_t total = kPrefixBytes + other.size() * sizeof(Entry) + readU32(other.block_.get() + sizeof(uint32_t));
    block_ = std::make_unique_for_overwrite<char[]>(total);
    std::memcpy(block_.get(), other.block_.get(), total);
}

HeaderList& HeaderList::operator=(const HeaderList& other)
{
    if (this != &other)
        *this = HeaderList(other);
    return *this;
}

size_t HeaderList::size() const
{
    return block_ ? readU32(block_.get()) : 0;
}

const HeaderList::Entry* HeaderList::entries() const
{
    // The block comes from operator new[], aligned for any type; the prefix
    // keeps the table at a multiple of four.
    return reinterpret_cast<const Entry*>(block_.get() + kPrefixBytes);
}

const char* HeaderList::bytes() const
{
    return block_.get() + kPrefixBytes + size() * sizeof(Entry);
}

HeaderFieldView HeaderList::operator[](size_t index) const
{
    const Entry& e = entries()[index];
    const char* text = bytes() + e.at;
    return {std::string_view(text, e.nameLength), std::string_view(text + e.nameLength, e.valueLength)};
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
