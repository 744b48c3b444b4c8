#pragma once

#include <QString>

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

namespace vardun {

// Enumerations with string raw values. A type opts in by specialising
// RawValues<E> with `cases`: every case with its raw value, in declaration
// order (which is also the order of allCases()).
template <class E>
struct RawValues;

template <class E>
concept RawValueEnum = requires
{
    RawValues<E>::cases;
};

namespace detail {

// The raw value of `value` among `cases` (pairs of case and raw value).
template <class Cases, class E>
auto rawValueIn(const Cases& cases, E value) -> std::optional<std::decay_t<decltype(cases[0].second)>>
{
    for (const auto& [c, raw] : cases) {
        if (c == value)
            return raw;
    }
    return std::nullopt;
}

// The first case whose raw value `matches`.
template <class Cases, class Matches>
auto caseIn(const Cases& cases, Matches matches) -> std::optional<std::decay_t<decltype(cases[0].first)>>
{
    for (const auto& [c, raw] : cases) {
        if (matches(raw))
            return c;
    }
    return std::nullopt;
}

} // namespace detail

template <RawValueEnum E>
QString rawValue(E value)
{
    const auto raw = detail::rawValueIn(RawValues<E>::cases, value);
    return raw ? QString::fromUtf8(*raw) : QString();
}

// The case whose raw value is exactly `raw` (case-sensitive), if any.
template <RawValueEnum E>
std::optional<E> fromRawValue(const QString& raw)
{
    return detail::caseIn(RawValues<E>::cases, [&raw](const char* r) { return raw == QLatin1String(r); });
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
concept IntRawValueEnum = requires
{
    IntRawValues<E>::cases;
};

template <IntRawValueEnum E>
qint64 intRawValue(E value)
{
    return detail::rawValueIn(IntRawValues<E>::cases, value).value_or(0);
}

// The case whose raw value is `raw`, if any.
template <IntRawValueEnum E>
std::optional<E> fromIntRawValue(qint64 raw)
{
    return detail::caseIn(IntRawValues<E>::cases, [raw](qint64 r) { return r == raw; });
}

} // namespace vardun
