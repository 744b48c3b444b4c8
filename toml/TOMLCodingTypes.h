#pragma once

// How the plain types read and write themselves: texts, booleans, numbers
// and Instant as one value; lists as arrays; an optional as its value (an
// absent one encodes nothing, which fails where a value is needed); the
// local dates and times as tables of their fields, which is their form
// anywhere but inside a TOML document, where they are TOML's own values.

#include "toml/TOMLDecodingContainers.h"
#include "toml/TOMLEncodingContainers.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vardun {

template <class T>
struct TOMLSingleValueCoding {
    static T decode(const TOMLRecordDecoder& decoder) { return decoder.singleValueContainer().decode<T>(); }
    static void encode(const T& value, TOMLRecordEncoder& encoder) { encoder.singleValueContainer().encode(value); }
};

template <>
struct TOMLCoding<bool> : TOMLSingleValueCoding<bool> {
};
template <>
struct TOMLCoding<QString> : TOMLSingleValueCoding<QString> {
};
template <>
struct TOMLCoding<double> : TOMLSingleValueCoding<double> {
};
template <>
struct TOMLCoding<float> : TOMLSingleValueCoding<float> {
};
template <>
struct TOMLCoding<Instant> : TOMLSingleValueCoding<Instant> {
};
template <class T>
requires std::is_integral_v<T>
struct TOMLCoding<T> : TOMLSingleValueCoding<T> {
};

template <class List>
struct TOMLListCoding {
    static List decode(const TOMLRecordDecoder& decoder)
    {
        auto container = decoder.unkeyedContainer();
        List list;
        while (!container.isAtEnd())
            list.push_back(container.template decode<typename List::value_type>());
        return list;
    }
    static void encode(const List& list, TOMLRecordEncoder& encoder)
    {
        auto container = encoder.unkeyedContainer();
        for (const auto& element : list)
            container.encode(element);
    }
};

template <class T>
struct TOMLCoding<std::vector<T>> : TOMLListCoding<std::vector<T>> {
};
template <class T>
struct TOMLCoding<QList<T>> : TOMLListCoding<QList<T>> {
};

template <class T>
struct TOMLCoding<std::optional<T>> {
    static std::optional<T> decode(const TOMLRecordDecoder& decoder)
    {
        if (decoder.singleValueContainer().decodeNil())
            return std::nullopt;
        return decoder.singleValueContainer().template decode<T>();
    }
    static void encode(const std::optional<T>& value, TOMLRecordEncoder& encoder)
    {
        if (value)
            encoder.singleValueContainer().encode(*value);
        else
            encoder.singleValueContainer().encodeNil();
    }
};

template <>
struct TOMLCoding<LocalDate> {
    static LocalDate decode(const TOMLRecordDecoder& decoder);
    static void encode(const LocalDate& value, TOMLRecordEncoder& encoder);
};
template <>
struct TOMLCoding<LocalTime> {
    static LocalTime decode(const TOMLRecordDecoder& decoder);
    static void encode(const LocalTime& value, TOMLRecordEncoder& encoder);
};
template <>
struct TOMLCoding<LocalDateTime> {
    static LocalDateTime decode(const TOMLRecordDecoder& decoder);
    static void encode(const LocalDateTime& value, TOMLRecordEncoder& encoder);
};

} // namespace vardun
