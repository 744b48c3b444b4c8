#pragma once

#include "core/handles/FFIRepresentation.h"
#include "core/flows/JSONValueType.h"
#include "ostra.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

class JSONValue;

struct JSONBoolean {
    bool value = false;
};
// A number as written in the document; never converted, so no digit is lost.
struct JSONNumber {
    QString text;
};
// The engine's preview of a string: in double quotes, escaped, cut when long.
struct JSONString {
    QString preview;
};
// Members in document order; duplicate keys are separate members.
struct JSONObject {
    struct Member {
        QString key;
        std::shared_ptr<JSONValue> value;
    };
    std::vector<Member> members;
};
struct JSONArray {
    std::vector<std::shared_ptr<JSONValue>> values;
};
struct JSONNull {};

// What a value holds, in the order of the cases of the engine's types.
using JSONData = std::variant<JSONBoolean, JSONNumber, JSONString, JSONObject, JSONArray, JSONNull>;

// A value of a parsed JSON document; owns its engine handle. The type is
// read when the value is made, the data on first read (then kept). Not
// thread-safe: values are read on the main thread.
class JSONValue : public FFIRepresentation<ostra_json_value> {
public:
    // Takes over a non-null handle. A type the engine does not name reads
    // as null.
    explicit JSONValue(ostra_json_value* rawValue);
    ~JSONValue() override;

    JSONValueType type() const { return type_; }
    // Member and element handles that the engine fails to give are left
    // out; texts it fails to give read as empty.
    const JSONData& data() const;
    // Whether an object or array has members or elements, without making
    // them (the outline asks this of every row it lays out).
    bool hasElements() const;

private:
    JSONValueType type_;
    mutable std::optional<JSONData> data_;
};

} // namespace vardun
