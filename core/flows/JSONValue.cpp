#include "core/flows/JSONValue.h"
#include "core/handles/Utf8Text.h"

#include "core/handles/EngineError.h"

namespace vardun {

JSONValue::JSONValue(ostra_json_value* rawValue)
    : FFIRepresentation(rawValue)
    , type_(jsonValueTypeFromEngineValue(ostra_json_value_type(rawValue)).value_or(JSONValueType::null))
{
}

JSONValue::~JSONValue()
{
    ostra_json_value_free(rawValue_);
}

const JSONData& JSONValue::data() const
{
    if (data_)
        return *data_;
    switch (type_) {
    case JSONValueType::null:
        data_ = JSONNull {};
        break;
    case JSONValueType::boolean:
        data_ = JSONBoolean {ostra_json_as_bool(rawValue_) != 0};
        break;
    case JSONValueType::number:
        data_ = JSONNumber {takeEngineString(ostra_json_as_raw_number(rawValue_))};
        break;
    case JSONValueType::string:
        data_ = JSONString {takeEngineString(ostra_json_as_string_preview(rawValue_))};
        break;
    case JSONValueType::object: {
        JSONObject object;
        ostra_json_obj_iter* iter = ostra_json_object_iter(rawValue_);
        const intptr_t expected = ostra_json_obj_iter_size(iter);
        if (expected > 0)
            object.members.reserve(static_cast<size_t>(expected));
        for (;;) {
            const ostra_json_obj_entry entry = ostra_json_obj_iter_next(iter);
            if (!entry.present)
                break;
            if (!entry.value)
                continue;
            // The key belongs to the iterator; ill-formed UTF-8 becomes U+FFFD.
            QString key = decodeUtf8Lossy(reinterpret_cast<const char*>(entry.key),
                                          static_cast<qsizetype>(entry.key_len));
            object.members.push_back({std::move(key), std::make_shared<JSONValue>(entry.value)});
        }
        ostra_json_obj_iter_free(iter);
        data_ = std::move(object);
        break;
    }
    case JSONValueType::array: {
        JSONArray array;
        const intptr_t count = ostra_json_array_len(rawValue_);
        if (count > 0)
            array.values.reserve(static_cast<size_t>(count));
        for (intptr_t i = 0; i < count; ++i) {
            if (ostra_json_value* element = ostra_json_array_get(rawValue_, static_cast<size_t>(i)))
                array.values.push_back(std::make_shared<JSONValue>(element));
        }
        data_ = std::move(array);
        break;
    }
    }
    return *data_;
}

bool JSONValue::hasElements() const
{
    if (data_) {
        if (const auto* object = std::get_if<JSONObject>(&*data_))
            return !object->members.empty();
        if (const auto* array = std::get_if<JSONArray>(&*data_))
            return !array->values.empty();
        return false;
    }
    switch (type_) {
    case JSONValueType::object: {
        ostra_json_obj_iter* iter = ostra_json_object_iter(rawValue_);
        const intptr_t count = ostra_json_obj_iter_size(iter);
        ostra_json_obj_iter_free(iter);
        return count > 0;
    }
    case JSONValueType::array:
        return ostra_json_array_len(rawValue_) > 0;
    default:
        return false;
    }
}

} // namespace vardun
