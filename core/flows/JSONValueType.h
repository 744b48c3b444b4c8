#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace vardun {

// The type of a JSON value. The engine's value is the position from 0.
enum class JSONValueType { null, boolean, number, string, object, array };

template <>
struct RawValues<JSONValueType> {
    static constexpr std::array<std::pair<JSONValueType, const char*>, 6> cases {{
        {JSONValueType::null, "Null"},
        {JSONValueType::boolean, "Boolean"},
        {JSONValueType::number, "Number"},
        {JSONValueType::string, "String"},
        {JSONValueType::object, "Object"},
        {JSONValueType::array, "Array"},
    }};
};

inline size_t qHash(JSONValueType type, size_t seed = 0)
{
    return qHash(rawValue(type), seed);
}

// 0-5 are the types in order; any other value is none.
inline std::optional<JSONValueType> jsonValueTypeFromEngineValue(uint8_t value)
{
    if (value > static_cast<uint8_t>(JSONValueType::array))
        return std::nullopt;
    return static_cast<JSONValueType>(value);
}

} // namespace vardun
