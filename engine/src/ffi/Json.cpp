#include "ostra.h"

#include "ffi/Boundary.h"
#include "format/FormatOptions.h"
#include "json/JsonDocument.h"
#include "json/JsonPath.h"
#include "json/JsonPrinter.h"
#include "json/JsonValue.h"
#include "text/LiteralText.h"
#include "text/Regex.h"
#include "text/WebString.h"

#include <mutex>

using ostra::json::Type;
using ostra::json::Value;

struct ostra_json_value {
    explicit ostra_json_value(Value v) : value(std::move(v)) {}

    Value value;
    // Element offsets of a document array, found on the first
    // ostra_json_array_get so that reading every element stays linear.
    mutable std::once_flag elementsIndexed;
    mutable std::vector<uint32_t> elements;
};

struct ostra_json_obj_iter {
    std::shared_ptr<const ostra::json::Document> doc;
    std::vector<std::pair<uint32_t, uint32_t>> members; // (key, value) offsets
    size_t next = 0;
    std::string key; // the key handed out last
};

namespace {

constexpr size_t kPreviewCharacters = 1000;

ostra_json_value* newValue(Value v)
{
    return new ostra_json_value(std::move(v));
}

// Held until handed out, so that a throw on the way frees it.
std::unique_ptr<ostra_json_value> makeValue(Value v)
{
    return std::make_unique<ostra_json_value>(std::move(v));
}

bool inDocument(const ostra_json_value* value, Type type)
{
    return value && !value->value.isList() && value->value.type() == type;
}

std::string pretty(const ostra_json_value* value, const ostra_formatting_options& options)
{
    std::string out;
    ostra::json::appendPretty(out, value->value, ostra::FormatOptions::from(options));
    return out;
}

// Whether `matches` holds for the value's text (a scalar's; never for a
// container or a list).
template <typename Matches>
bool jsonValueMatches(const ostra_json_value* value, Matches matches)
{
    if (!value || value->value.isList())
        return false;
    return ostra::guarded(nullptr, false, [&] {
        const Value& v = value->value;
        switch (v.type()) {
        case Type::string:
            return matches(std::string_view(v.document().decodeString(v.offset())));
        case Type::number:
        case Type::boolean:
        case Type::null:
            return matches(std::string_view(v.raw()));
        case Type::object:
        case Type::array:
            break;
        }
        return false;
    });
}

} // namespace

extern "C" {

ostra_json_value* ostra_parse_json(const uint8_t* bytes, size_t len, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_json_value*>(nullptr), [&] {
        const std::string_view text(reinterpret_cast<const char*>(bytes), bytes ? len : 0);
        return newValue(Value::root(ostra::json::Document::parse(text)));
    });
}

void ostra_json_value_free(ostra_json_value* value)
{
    delete value;
}

uint8_t ostra_json_value_type(const ostra_json_value* value)
{
    return value ? static_cast<uint8_t>(value->value.type()) : uint8_t(OSTRA_JSON_NULL);
}

uint8_t ostra_json_as_bool(const ostra_json_value* value)
{
    return inDocument(value, Type::boolean) && value->value.raw() == "true" ? 1 : 0;
}

ostra_boxed_str ostra_json_as_raw_number(const ostra_json_value* value)
{
    if (!inDocument(value, Type::number))
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(value->value.raw()); });
}

ostra_boxed_str ostra_json_as_string_preview(const ostra_json_value* value)
{
    if (!inDocument(value, Type::string))
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        // Decode no more than the preview can show, however long the string.
        const std::string decoded = value->value.document().decodeString(value->value.offset(),
                                                                         kPreviewCharacters * 4 + 4);
        size_t cut = 0, characters = 0;
        while (cut < decoded.size() && characters <= kPreviewCharacters) {
            if ((static_cast<unsigned char>(decoded[cut]) & 0xC0) != 0x80 && ++characters > kPreviewCharacters)
                break;
            ++cut;
        }
        std::string out;
        ostra::json::appendQuoted(out, std::string_view(decoded).substr(0, cut));
        if (cut < decoded.size())
            out.insert(out.size() - 1, "\xE2\x80\xA6"); // an ellipsis before the closing quote
        return ostra::boxString(out);
    });
}

ostra_json_obj_iter* ostra_json_object_iter(const ostra_json_value* value)
{
    if (!inDocument(value, Type::object))
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_json_obj_iter*>(nullptr), [&] {
        auto iter = std::make_unique<ostra_json_obj_iter>();
        iter->doc = value->value.documentPtr();
        iter->doc->forEachMember(value->value.offset(), [&](size_t key, size_t at) {
            iter->members.emplace_back(static_cast<uint32_t>(key), static_cast<uint32_t>(at));
            return true;
        });
        return iter.release();
    });
}

intptr_t ostra_json_obj_iter_size(const ostra_json_obj_iter* iter)
{
    return iter ? static_cast<intptr_t>(iter->members.size()) : -1;
}

ostra_json_obj_entry ostra_json_obj_iter_next(ostra_json_obj_iter* iter)
{
    const ostra_json_obj_entry end {false, nullptr, 0, nullptr};
    if (!iter || iter->next >= iter->members.size())
        return end;
    return ostra::guarded(nullptr, end, [&] {
        const auto [key, at] = iter->members[iter->next];
        auto child = makeValue(Value(iter->doc, at));
        iter->key = iter->doc->decodeString(key);
        ++iter->next;
        return ostra_json_obj_entry {true, reinterpret_cast<const uint8_t*>(iter->key.data()), iter->key.size(),
                                     child.release()};
    });
}

void ostra_json_obj_iter_free(ostra_json_obj_iter* iter)
{
    delete iter;
}

intptr_t ostra_json_array_len(const ostra_json_value* value)
{
    if (!value || value->value.type() != Type::array)
        return -1;
    return ostra::guarded(nullptr, intptr_t(-1), [&] { return static_cast<intptr_t>(value->value.childCount()); });
}

ostra_json_value* ostra_json_array_get(const ostra_json_value* value, size_t index)
{
    if (!value || value->value.type() != Type::array)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_json_value*>(nullptr), [&]() -> ostra_json_value* {
        const Value& array = value->value;
        if (array.isList())
            return index < array.items().size() ? newValue(array.items()[index]) : nullptr;
        std::call_once(value->elementsIndexed, [&] {
            // A throw (bad_alloc) leaves the flag unset and the next call
            // runs this again: start from nothing.
            value->elements.clear();
            array.document().forEachElement(array.offset(), [&](size_t at) {
                value->elements.push_back(static_cast<uint32_t>(at));
                return true;
            });
        });
        if (index >= value->elements.size())
            return nullptr;
        return newValue(Value(array.documentPtr(), value->elements[index]));
    });
}

bool ostra_json_key_is_valid_identifier(const uint8_t* key, size_t len)
{
    if (!key)
        return false;
    return ostra::json::isShorthandName(std::string_view(reinterpret_cast<const char*>(key), len));
}

bool ostra_json_value_matches(const ostra_json_value* value, const ostra_regex* regex)
{
    return regex && jsonValueMatches(value, [regex](std::string_view text) { return regex->isMatch(text); });
}

bool ostra_json_value_matches_literal(const ostra_json_value* value, const ostra_literal* text)
{
    return text && jsonValueMatches(value, [text](std::string_view valueText) {
               return text->matches(valueText, ostra::LiteralText::Anchor::anywhere);
           });
}

ostra_json_value* ostra_json_query(const ostra_json_value* value, const char* expression, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_json_value*>(nullptr), [&]() -> ostra_json_value* {
        if (!value || !expression)
            throw ostra::EngineFailure("invalid JSONPath: no value or no expression");
        return newValue(ostra::json::query(value->value, expression));
    });
}

ostra_boxed_str ostra_json_to_string(const ostra_json_value* value)
{
    if (!value)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        std::string out;
        ostra::json::appendCompact(out, value->value);
        return ostra::boxString(out);
    });
}

ostra_boxed_str ostra_json_to_string_formatted(const ostra_json_value* value, ostra_formatting_options options)
{
    if (!value)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(pretty(value, options)); });
}

ostra_web_string* ostra_json_to_web_string_formatted(const ostra_json_value* value, ostra_formatting_options options)
{
    if (!value)
        return nullptr;
    return ostra::guarded(nullptr, static_cast<ostra_web_string*>(nullptr),
                          [&] { return ostra::makeWebStringFromUtf8(pretty(value, options)); });
}

} // extern "C"
