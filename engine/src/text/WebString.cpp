#include "text/WebString.h"

#include "ffi/Boundary.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstring>

namespace ostra {

namespace {

bool allAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool allAscii(const std::u16string& s)
{
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

} // namespace

ostra_web_string* makeWebStringFromUtf8(std::string_view utf8)
{
    auto* s = new ostra_web_string;
    if (allAscii(utf8)) {
        s->bytes.assign(utf8);
    } else {
        s->ascii = false;
        s->units.reserve(utf8.size());
        appendUtf16FromUtf8(utf8, s->units);
    }
    return s;
}

ostra_web_string* makeWebStringFromUtf16(std::u16string units)
{
    auto* s = new ostra_web_string;
    if (allAscii(units)) {
        s->bytes.assign(units.begin(), units.end());
    } else {
        s->ascii = false;
        s->units = std::move(units);
    }
    return s;
}

} // namespace ostra

extern "C" {

ostra_web_string* ostra_web_string_create_unicode(const uint16_t* chars, size_t len)
{
    return ostra::guarded(nullptr, static_cast<ostra_web_string*>(nullptr), [&] {
        std::u16string units(len, u'\0');
        if (len)
            std::memcpy(units.data(), chars, len * sizeof(char16_t));
        return ostra::makeWebStringFromUtf16(std::move(units));
    });
}

void ostra_web_string_free(ostra_web_string* s)
{
    delete s;
}

size_t ostra_web_string_len(const ostra_web_string* s)
{
    return s ? s->length() : 0;
}

bool ostra_web_string_is_ascii(const ostra_web_string* s)
{
    return s && s->ascii;
}

const uint8_t* ostra_web_string_get_ascii_buf(const ostra_web_string* s)
{
    if (!s || !s->ascii)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(s->bytes.data());
}

const uint16_t* ostra_web_string_get_utf16_buf(const ostra_web_string* s)
{
    if (!s || s->ascii)
        return nullptr;
    return reinterpret_cast<const uint16_t*>(s->units.data());
}

void ostra_web_string_copy_utf16(const ostra_web_string* s, uint16_t* buffer, size_t buffer_len, size_t start,
                                 size_t end)
{
    if (!s || !buffer || start > end || end > s->length() || end - start > buffer_len)
        return;
    if (s->ascii) {
        for (size_t i = start; i < end; ++i)
            buffer[i - start] = static_cast<unsigned char>(s->bytes[i]);
    } else if (end > start) {
        std::memcpy(buffer, s->units.data() + start, (end - start) * sizeof(char16_t));
    }
}

bool ostra_string_contains(const uint8_t* haystack, size_t haystack_len, const uint8_t* needle, size_t needle_len)
{
    if (needle_len == 0)
        return true;
    if (!haystack || !needle || needle_len > haystack_len)
        return false;
    const std::string_view h(reinterpret_cast<const char*>(haystack), haystack_len);
    const std::string_view n(reinterpret_cast<const char*>(needle), needle_len);
    return h.find(n) != std::string_view::npos;
}

} // extern "C"
