#pragma once

// The record side of encoding: a record writes itself into a
// TOMLRecordEncoder through the three containers, which collect one
// TOMLValue tree. Texts, booleans, numbers, Instant (by the date strategy)
// and the local dates and times become TOML values of their own; anything
// else encodes itself into a new record encoder. An absent optional member
// (encodeIfPresent, encodeNil) writes nothing at all.

#include "toml/TOMLCoding.h"
#include "toml/TOMLValue.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vardun {

enum class DateEncodingStrategy {
    iso8601,
    localDateTime,
    localDate,
    localTime,
    secondsSince1970,
    millisecondsSince1970
};
enum class KeyEncodingStrategy { useDefaultKeys, convertToSnakeCase };

// A set of options: sortedKeys orders the keys of every table in the text;
// prettyPrinted is kept but changes nothing.
class OutputFormatting {
public:
    static const OutputFormatting sortedKeys;
    static const OutputFormatting prettyPrinted;

    constexpr OutputFormatting() = default;
    constexpr explicit OutputFormatting(std::uint64_t rawValue) : rawValue_(rawValue) {}
    constexpr OutputFormatting(std::initializer_list<OutputFormatting> options)
    {
        for (const auto option : options)
            rawValue_ |= option.rawValue_;
    }

    constexpr std::uint64_t rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }
    constexpr bool contains(OutputFormatting options) const
    {
        return (rawValue_ & options.rawValue_) == options.rawValue_;
    }
    constexpr bool isSubset(OutputFormatting of) const { return (rawValue_ & ~of.rawValue_) == 0; }
    constexpr bool isSuperset(OutputFormatting of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(OutputFormatting with) const { return (rawValue_ & with.rawValue_) == 0; }
    constexpr void insert(OutputFormatting options) { rawValue_ |= options.rawValue_; }
    constexpr void remove(OutputFormatting options) { rawValue_ &= ~options.rawValue_; }

    constexpr OutputFormatting operator|(OutputFormatting other) const
    {
        return OutputFormatting(rawValue_ | other.rawValue_);
    }
    constexpr OutputFormatting operator&(OutputFormatting other) const
    {
        return OutputFormatting(rawValue_ & other.rawValue_);
    }
    constexpr OutputFormatting operator^(OutputFormatting other) const
    {
        return OutputFormatting(rawValue_ ^ other.rawValue_);
    }
    constexpr OutputFormatting operator-(OutputFormatting other) const
    {
        return OutputFormatting(rawValue_ & ~other.rawValue_);
    }
    constexpr bool operator==(const OutputFormatting&) const = default;

private:
    std::uint64_t rawValue_ = 0;
};

inline constexpr OutputFormatting OutputFormatting::sortedKeys {1};
inline constexpr OutputFormatting OutputFormatting::prettyPrinted {2};

struct EncodingOptions {
    DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::iso8601;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;
    OutputFormatting outputFormatting;
};

class TOMLEncodingError : public std::runtime_error {
public:
    enum class Kind { invalidValue, unsupportedType, invalidKey };

    // "Invalid value at '<path>': <message>"
    static TOMLEncodingError invalidValue(QString message, CodingPath path);
    // "Unsupported type '<type>' at '<path>'"
    static TOMLEncodingError unsupportedType(QString typeName, CodingPath path);
    // "Invalid TOML key: '<key>'"
    static TOMLEncodingError invalidKey(QString key);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    TOMLEncodingError(Kind kind, const QString& description, CodingPath path);
    Kind kind_;
    CodingPath codingPath_;
};

// firstName → first_name, URLValue → u_r_l_value; digits and underscores
// pass unchanged.
QString snakeCased(const QString& key);

class TOMLRecordEncoder;
class TOMLKeyedEncodingContainer;
class TOMLUnkeyedEncodingContainer;
class TOMLSingleValueEncodingContainer;

namespace toml_writing {

struct EncoderState;
using EncoderStatePtr = std::shared_ptr<EncoderState>;
// An entry or element: a value, or what a nested encoder holds when the
// root value is taken.
using Slot = std::variant<TOMLValue, EncoderStatePtr>;

struct KeyedStorage {
    std::vector<QString> keys;
    std::vector<Slot> items;
    QHash<QString, size_t> index;
    void set(const QString& key, Slot slot);
};

struct UnkeyedStorage {
    std::vector<Slot> items;
};

struct EncoderState {
    CodingPath codingPath;
    TOMLUserInfo userInfo;
    EncodingOptions options;
    // What the encoder has produced: nothing, a value, or the entries of
    // the container written last.
    std::variant<std::monostate, TOMLValue, std::shared_ptr<KeyedStorage>, std::shared_ptr<UnkeyedStorage>> value;

    EncoderStatePtr child(CodingPath path) const;
    // The value now, nested encoders' values included.
    std::optional<TOMLValue> currentValue() const;
    QString convertKey(const TOMLCodingKey& key) const;
};

TOMLValue boxDate(const Instant& value, const EncodingOptions& options, const CodingPath& valuePath);
TOMLValue boxLocal(const LocalDateTime& value, const CodingPath& valuePath);
TOMLValue boxLocal(const LocalDate& value, const CodingPath& valuePath);
TOMLValue boxLocal(const LocalTime& value, const CodingPath& valuePath);
TOMLValue boxUnsigned(std::uint64_t value, const CodingPath& valuePath);
[[noreturn]] void throwNothingEncoded(const QString& typeName, const CodingPath& path);

// `valuePath` is where the value is being stored (for the errors that name
// it); a nested record keeps the encoder's own path.
template <class T>
TOMLValue box(const EncoderStatePtr& state, const T& value, const CodingPath& valuePath);

} // namespace toml_writing

class TOMLRecordEncoder {
public:
    explicit TOMLRecordEncoder(toml_writing::EncoderStatePtr state) : state_(std::move(state)) {}

    const CodingPath& codingPath() const { return state_->codingPath; }
    const TOMLUserInfo& userInfo() const { return state_->userInfo; }
    // The encoder's value becomes an empty table (an empty array); what the
    // container is given afterwards fills it.
    TOMLKeyedEncodingContainer container();
    TOMLUnkeyedEncodingContainer unkeyedContainer();
    TOMLSingleValueEncodingContainer singleValueContainer();

    const toml_writing::EncoderStatePtr& state() const { return state_; }

private:
    toml_writing::EncoderStatePtr state_;
};

class TOMLKeyedEncodingContainer {
public:
    TOMLKeyedEncodingContainer(toml_writing::EncoderStatePtr encoder, CodingPath codingPath);

    const CodingPath& codingPath() const { return codingPath_; }
    void encodeNil(const TOMLCodingKey&) {}
    // A later entry of the same (converted) key replaces an earlier one.
    template <class T>
    void encode(const T& value, const TOMLCodingKey& key)
    {
        using Value = std::decay_t<const T>;
        store(key, toml_writing::box<Value>(encoder_, value, pathWith(key)));
    }
    template <class T>
    void encodeIfPresent(const std::optional<T>& value, const TOMLCodingKey& key)
    {
        if (value)
            encode(*value, key);
    }

    TOMLKeyedEncodingContainer nestedContainer(const TOMLCodingKey& key);
    TOMLUnkeyedEncodingContainer nestedUnkeyedContainer(const TOMLCodingKey& key);
    // Its value, if it gets one, is the entry for the key.
    TOMLRecordEncoder superEncoder(const TOMLCodingKey& key);
    // Its value, if it gets one, is the entry "super".
    TOMLRecordEncoder superEncoder();

private:
    CodingPath pathWith(const TOMLCodingKey& key) const;
    void store(const TOMLCodingKey& key, toml_writing::Slot slot);

    toml_writing::EncoderStatePtr encoder_;
    CodingPath codingPath_;
    std::shared_ptr<toml_writing::KeyedStorage> storage_;
};

class TOMLUnkeyedEncodingContainer {
public:
    TOMLUnkeyedEncodingContainer(toml_writing::EncoderStatePtr encoder, CodingPath codingPath);

    const CodingPath& codingPath() const { return codingPath_; }
    std::int64_t count() const { return static_cast<std::int64_t>(storage_->items.size()); }
    void encodeNil() {}
    template <class T>
    void encode(const T& value)
    {
        using Value = std::decay_t<const T>;
        append(toml_writing::box<Value>(encoder_, value, nextPath()));
    }

    TOMLKeyedEncodingContainer nestedContainer();
    TOMLUnkeyedEncodingContainer nestedUnkeyedContainer();
    TOMLRecordEncoder superEncoder();

private:
    // The path of the next element: "Index <count>".
    CodingPath nextPath() const;
    void append(toml_writing::Slot slot);

    toml_writing::EncoderStatePtr encoder_;
    CodingPath codingPath_;
    std::shared_ptr<toml_writing::UnkeyedStorage> storage_;
};

class TOMLSingleValueEncodingContainer {
public:
    TOMLSingleValueEncodingContainer(toml_writing::EncoderStatePtr encoder, CodingPath codingPath)
        : encoder_(std::move(encoder)), codingPath_(std::move(codingPath))
    {
    }

    const CodingPath& codingPath() const { return codingPath_; }
    void encodeNil() {}
    // Replaces whatever the encoder held.
    template <class T>
    void encode(const T& value)
    {
        using Value = std::decay_t<const T>;
        encoder_->value = toml_writing::box<Value>(encoder_, value, codingPath_);
    }

private:
    toml_writing::EncoderStatePtr encoder_;
    CodingPath codingPath_;
};

namespace toml_writing {

template <class T>
TOMLValue box(const EncoderStatePtr& state, const T& value, const CodingPath& valuePath)
{
    if constexpr (std::is_same_v<T, bool>) {
        return TOMLValue::boolean(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        return TOMLValue::string(value);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return TOMLValue::string(QString::fromUtf8(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return TOMLValue::string(QString::fromStdString(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return TOMLValue::floating(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return TOMLValue::integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(std::int64_t)) {
        return TOMLValue::integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return boxUnsigned(static_cast<std::uint64_t>(value), valuePath);
    } else if constexpr (std::is_same_v<T, Instant>) {
        return boxDate(value, state->options, valuePath);
    } else if constexpr (std::is_same_v<
                             T, LocalDateTime> || std::is_same_v<T, LocalDate> || std::is_same_v<T, LocalTime>) {
        return boxLocal(value, valuePath);
    } else {
        const EncoderStatePtr nested = state->child(state->codingPath);
        TOMLRecordEncoder encoder(nested);
        TOMLCoding<T>::encode(value, encoder);
        std::optional<TOMLValue> result = nested->currentValue();
        if (!result)
            throwNothingEncoded(tomlTypeName<T>(), state->codingPath);
        return std::move(*result);
    }
}

} // namespace toml_writing

} // namespace vardun
