#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vardun {

// Enumerations with string raw values. A type opts in by specialising
// RawValues<E> with `cases`: every case with its raw value, in declaration
// order (which is also the order of allCases()).
template <class E>
struct RawValues;

template <class E>
concept RawValueEnum = requires { RawValues<E>::cases; };

template <RawValueEnum E>
QString rawValue(E value)
{
    for (const auto& [c, raw] : RawValues<E>::cases) {
        if (c == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// The case whose raw value is exactly `raw` (case-sensitive), if any.
template <RawValueEnum E>
std::optional<E> fromRawValue(const QString& raw)
{
    for (const auto& [c, r] : RawValues<E>::cases) {
        if (raw == QLatin1String(r))
            return c;
    }
    return std::nullopt;
}

template <RawValueEnum E>
auto allCases()
{
    std::array<E, RawValues<E>::cases.size()> out {};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = RawValues<E>::cases[i].first;
    return out;
}

} // namespace vardun

namespace vardun {

// Enumerations with integer raw values, stored as that integer. A type opts
// in by specialising IntRawValues<E> with `cases`: every case with its raw
// value, in declaration order.
template <class E>
struct IntRawValues;

template <class E>
concept IntRawValueEnum = requires { IntRawValues<E>::cases; };

template <IntRawValueEnum E>
qint64 intRawValue(E value)
{
    for (const auto& [c, raw] : IntRawValues<E>::cases) {
        if (c == value)
            return raw;
    }
    return 0;
}

// The case whose raw value is `raw`, if any.
template <IntRawValueEnum E>
std::optional<E> fromIntRawValue(qint64 raw)
{
    for (const auto& [c, r] : IntRawValues<E>::cases) {
        if (raw == r)
            return c;
    }
    return std::nullopt;
}

} // namespace vardun
