#pragma once

// The record side of decoding: a record reads itself from a
// TOMLRecordDecoder over a part of the document's value tree, through the
// three containers. What each requested type accepts:
//
//   bool            boolean                       "Bool"
//   QString         string                        "String"
//   double, float   float, integer                "Double"
//   integers        integer within the type's range "Int64"
//   Instant         offset date-time; a local date-time or date in the
//                   process's time zone; a float only in keyed containers
//                   and only under the seconds or milliseconds strategies
//                   "Date"
//   LocalDateTime, LocalDate, LocalTime   their own kind only
//   anything else   decodes itself from a new record decoder
//
// Another kind fails with DecodingError::typeMismatch "Expected <type name>,
// found <kind name>". Paths grow by the key, or by "Index <n>" in unkeyed
// containers. Decoders and containers hold their part of the tree and may
// outlive the decode that made them.

#include "toml/TOMLCoding.h"
#include "toml/TOMLValue.h"

#include <QStringList>

#include <concepts>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace vardun {

enum class DateDecodingStrategy { iso8601, secondsSince1970, millisecondsSince1970 };
enum class KeyDecodingStrategy { useDefaultKeys, convertFromSnakeCase };

struct DecodingOptions {
    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::iso8601;
    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;

    bool operator==(const DecodingOptions&) const = default;
};

// first_name → firstName, _id → Id, a__b → aB; letters are never lowered.
QString keyFromSnakeCase(const QString& key);

class TOMLKeyedDecodingContainer;
class TOMLUnkeyedDecodingContainer;
class TOMLSingleValueDecodingContainer;

namespace toml_reading {

// Where a read happens: the part of the tree it reads and what it hands on.
struct Context {
    std::shared_ptr<const TOMLValue> owner; // keeps `value` alive
    const TOMLValue* value;
    CodingPath codingPath;
    TOMLUserInfo userInfo;
    DecodingOptions options;
};

bool readBool(const TOMLValue& value, const CodingPath& path);
QString readString(const TOMLValue& value, const CodingPath& path);
double readDouble(const TOMLValue& value, const CodingPath& path);
std::int64_t readInt64(const TOMLValue& value, const CodingPath& path);
[[noreturn]] void throwOutOfRange(std::int64_t value, bool isSigned, size_t size, const CodingPath& path);
// Floats count only where `numbersAreDates` (keyed containers).
Instant readDate(const TOMLValue& value, const CodingPath& path, const DecodingOptions& options, bool numbersAreDates);
LocalDateTime readLocalDateTime(const TOMLValue& value, const CodingPath& path);
LocalDate readLocalDate(const TOMLValue& value, const CodingPath& path);
LocalTime readLocalTime(const TOMLValue& value, const CodingPath& path);

template <class T>
T read(const Context& context, bool numbersAreDates);

} // namespace toml_reading

// The decoder a record reads itself from.
class TOMLRecordDecoder {
public:
    TOMLRecordDecoder(TOMLValue value, CodingPath codingPath, TOMLUserInfo userInfo, DecodingOptions options);
    explicit TOMLRecordDecoder(toml_reading::Context context) : context_(std::move(context)) {}

    const CodingPath& codingPath() const { return context_.codingPath; }
    const TOMLUserInfo& userInfo() const { return context_.userInfo; }
    const DecodingOptions& options() const { return context_.options; }
    const TOMLValue& value() const { return *context_.value; }

    // typeMismatch "Expected table, found <kind>" unless the value is a table.
    TOMLKeyedDecodingContainer container() const;
    // typeMismatch "Expected array, found <kind>" unless it is an array.
    TOMLUnkeyedDecodingContainer unkeyedContainer() const;
    TOMLSingleValueDecodingContainer singleValueContainer() const;

private:
    toml_reading::Context context_;
};

class TOMLKeyedDecodingContainer {
public:
    explicit TOMLKeyedDecodingContainer(toml_reading::Context context);

    const CodingPath& codingPath() const { return context_.codingPath; }
    // The table's keys in its order (converted under convertFromSnakeCase,
    // each once).
    QList<TOMLCodingKey> allKeys() const;
    bool contains(const TOMLCodingKey& key) const { return lookup(key) != nullptr; }
    // TOML has no null: a missing key is the only nil.
    bool decodeNil(const TOMLCodingKey& key) const { return !contains(key); }

    // keyNotFound "Key '<key>' not found" (at this container's path) when
    // the key is missing.
    template <class T>
    T decode(const TOMLCodingKey& key) const
    {
        return toml_reading::read<T>(contextFor(key), true);
    }
    // Absent for a missing key; a value of the wrong kind still fails.
    template <class T>
    std::optional<T> decodeIfPresent(const TOMLCodingKey& key) const
    {
        if (decodeNil(key))
            return std::nullopt;
        return decode<T>(key);
    }

    TOMLKeyedDecodingContainer nestedContainer(const TOMLCodingKey& key) const;
    TOMLUnkeyedDecodingContainer nestedUnkeyedContainer(const TOMLCodingKey& key) const;
    // A decoder over this container's whole table, at its own path.
    TOMLRecordDecoder superDecoder() const;
    TOMLRecordDecoder superDecoder(const TOMLCodingKey& key) const;

private:
    const TOMLTable& table() const { return *context_.value->tableValue(); }
    const TOMLValue* lookup(const TOMLCodingKey& key) const;
    toml_reading::Context contextFor(const TOMLCodingKey& key) const;

    toml_reading::Context context_;
};

class TOMLUnkeyedDecodingContainer {
public:
    explicit TOMLUnkeyedDecodingContainer(toml_reading::Context context);

    const CodingPath& codingPath() const { return context_.codingPath; }
    std::int64_t count() const { return static_cast<std::int64_t>(array().size()); }
    bool isAtEnd() const { return currentIndex_ >= count(); }
    // The index of the next element.
    std::int64_t currentIndex() const { return currentIndex_; }
    // Always false, and takes nothing.
    bool decodeNil() const { return false; }

    // Takes the next element (also when its kind then fails the read);
    // valueNotFound "Unkeyed container is at end" past the last, taking nothing.
    template <class T>
    T decode()
    {
        return toml_reading::read<T>(nextContext(), false);
    }
    template <class T>
    std::optional<T> decodeIfPresent()
    {
        if (isAtEnd())
            return std::nullopt;
        return decode<T>();
    }

    TOMLKeyedDecodingContainer nestedContainer();
    TOMLUnkeyedDecodingContainer nestedUnkeyedContainer();
    TOMLRecordDecoder superDecoder();

private:
    const TOMLValue::Array& array() const { return *context_.value->arrayValue(); }
    toml_reading::Context nextContext();

    toml_reading::Context context_;
    std::int64_t currentIndex_ = 0;
};

class TOMLSingleValueDecodingContainer {
public:
    explicit TOMLSingleValueDecodingContainer(toml_reading::Context context) : context_(std::move(context)) {}

    const CodingPath& codingPath() const { return context_.codingPath; }
    bool decodeNil() const { return false; }
    template <class T>
    T decode() const
    {
        return toml_reading::read<T>(context_, false);
    }

private:
    toml_reading::Context context_;
};

namespace toml_reading {

template <class T>
T read(const Context& context, bool numbersAreDates)
{
    const TOMLValue& value = *context.value;
    const CodingPath& path = context.codingPath;
    if constexpr (std::is_same_v<T, bool>) {
        return readBool(value, path);
    } else if constexpr (std::is_same_v<T, QString>) {
        return readString(value, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(readDouble(value, path));
    } else if constexpr (std::is_integral_v<T>) {
        const std::int64_t number = readInt64(value, path);
        if constexpr (std::is_signed_v<T>) {
            if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
                throwOutOfRange(number, true, sizeof(T), path);
        } else {
            if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max())
                throwOutOfRange(number, false, sizeof(T), path);
        }
        return static_cast<T>(number);
    } else if constexpr (std::is_same_v<T, Instant>) {
        return readDate(value, path, context.options, numbersAreDates);
    } else if constexpr (std::is_same_v<T, LocalDateTime>) {
        return readLocalDateTime(value, path);
    } else if constexpr (std::is_same_v<T, LocalDate>) {
        return readLocalDate(value, path);
    } else if constexpr (std::is_same_v<T, LocalTime>) {
        return readLocalTime(value, path);
    } else {
        return TOMLCoding<T>::decode(TOMLRecordDecoder(context));
    }
}

} // namespace toml_reading

} // namespace vardun
