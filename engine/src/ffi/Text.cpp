// C entry points of regular expressions, wildcards and string ordering.

#include "ffi/Boundary.h"
#include "ostra.h"
#include "text/JavaScriptRegex.h"
#include "text/LiteralText.h"
#include "text/Regex.h"
#include "text/StringOrder.h"
#include "text/Wildcard.h"

#include <cstring>

namespace {

// A caller's (pointer, length); a null pointer reads as no bytes.
std::string_view view(const uint8_t* p, size_t len)
{
    return p ? std::string_view(reinterpret_cast<const char*>(p), len) : std::string_view();
}

std::string_view view(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

slice_ref_uint8 slice(std::optional<std::string_view> s)
{
    if (!s)
        return slice_ref_uint8 {nullptr, 0};
    return slice_ref_uint8 {reinterpret_cast<const uint8_t*>(s->data()), s->size()};
}

const slice_ref_uint8 kNoSlice {nullptr, 0};

} // namespace

extern "C" {

ostra_regex_config ostra_regex_default_config(void)
{
    return ostra::Regex::defaultConfig();
}

ostra_regex* ostra_regex_new(const char* pattern, ostra_regex_config config, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_regex*>(nullptr), [&] {
        if (!pattern)
            throw ostra::EngineFailure("no regular expression given");
        return new ostra_regex(pattern, config);
    });
}

void ostra_regex_free(ostra_regex* regex)
{
    delete regex;
}

ostra_literal* ostra_literal_new(const uint8_t* text, size_t len, ostra_literal_config config, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_literal*>(nullptr), [&] {
        return new ostra_literal(view(text, len), {(config.case_insensitive & 1) != 0, (config.whole_word & 1) != 0});
    });
}

void ostra_literal_free(ostra_literal* literal)
{
    delete literal;
}

bool ostra_literal_is_match(const ostra_literal* literal, const uint8_t* text, size_t len, uint32_t anchor)
{
    if (!literal)
        return false;
    using Anchor = ostra::LiteralText::Anchor;
    Anchor where = Anchor::anywhere;
    switch (anchor) {
    case OSTRA_LITERAL_AT_START:
        where = Anchor::start;
        break;
    case OSTRA_LITERAL_AT_END:
        where = Anchor::end;
        break;
    case OSTRA_LITERAL_WHOLE:
        where = Anchor::whole;
        break;
    default:
        break;
    }
    return ostra::guarded(nullptr, false, [&] { return literal->matches(view(text, len), where); });
}

bool ostra_regex_is_match(const ostra_regex* regex, const uint8_t* text, size_t len)
{
    if (!regex)
        return false;
    return ostra::guarded(nullptr, false, [&] { return regex->isMatch(view(text, len)); });
}

slice_ref_uint8 ostra_regex_find(const ostra_regex* regex, const uint8_t* text, size_t len)
{
    if (!regex)
        return kNoSlice;
    return ostra::guarded(nullptr, kNoSlice, [&] { return slice(regex->find(view(text, len))); });
}

slice_ref_uint8 ostra_regex_capture(const ostra_regex* regex, const uint8_t* text, size_t len, size_t index)
{
    if (!regex)
        return kNoSlice;
    return ostra::guarded(nullptr, kNoSlice, [&] { return slice(regex->capture(view(text, len), index)); });
}

ostra_boxed_str ostra_regex_escape(const char* text)
{
    return ostra::guarded(nullptr, ostra::noString(),
                          [&] { return ostra::boxString(ostra::Regex::escape(view(text))); });
}

slice_ref_uint8 ostra_regex_pattern(const ostra_regex* regex)
{
    if (!regex)
        return kNoSlice;
    const std::string& pattern = regex->pattern();
    return slice_ref_uint8 {reinterpret_cast<const uint8_t*>(pattern.c_str()), pattern.size()};
}

ostra_wildcard* ostra_wildcard_new(const char* pattern, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_wildcard*>(nullptr), [&] {
        if (!pattern)
            throw ostra::EngineFailure("no wildcard pattern given");
        return new ostra_wildcard(pattern);
    });
}

void ostra_wildcard_free(ostra_wildcard* wildcard)
{
    delete wildcard;
}

bool ostra_wildcard_is_match(const ostra_wildcard* wildcard, const char* text)
{
    if (!wildcard)
        return false;
    return ostra::guarded(nullptr, false, [&] { return wildcard->isMatch(view(text)); });
}

bool ostra_js_regex_validate(const char* pattern)
{
    if (!pattern)
        return false;
    return ostra::guarded(nullptr, false, [&] { return ostra::isValidJavaScriptRegex(pattern); });
}

bool ostra_string_eq(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len)
{
    return view(a, a_len) == view(b, b_len);
}

int32_t ostra_string_cmp(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len)
{
    return ostra::compareBytes(view(a, a_len), view(b, b_len));
}

bool ostra_string_eq_case_insensitive(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len)
{
    return ostra::equalsAsciiCaseInsensitive(view(a, a_len), view(b, b_len));
}

int32_t ostra_string_cmp_case_insensitive(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len)
{
    return ostra::compareAsciiCaseInsensitive(view(a, a_len), view(b, b_len));
}

} // extern "C"
