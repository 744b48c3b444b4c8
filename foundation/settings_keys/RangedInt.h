#pragma once

#include <QtGlobal>

#include <concepts>

namespace vardun {

// An integer setting confined to a closed range. Values keep whatever integer
// they were built with; the settings bridge clamps on the way in and out.
template <class T>
concept RangedIntRepresentable = requires(T t, qint64 i)
{
    {
        t.intValue
        } -> std::convertible_to<qint64>;
    {
        T::rangeLowerBound
        } -> std::convertible_to<qint64>;
    {
        T::rangeUpperBound
        } -> std::convertible_to<qint64>;
    T(i);
};

template <RangedIntRepresentable T>
constexpr qint64 clampedIntValue(qint64 value)
{
    if (value < T::rangeLowerBound)
        value = T::rangeLowerBound;
    if (value > T::rangeUpperBound)
        value = T::rangeUpperBound;
    return value;
}

struct FontSize {
    static constexpr qint64 rangeLowerBound = 11;
    static constexpr qint64 rangeUpperBound = 30;
    qint64 intValue = 0;
    constexpr explicit FontSize(qint64 value) : intValue(value) {}
    bool operator==(const FontSize&) const = default;
};

struct IndentSize {
    static constexpr qint64 rangeLowerBound = 1;
    static constexpr qint64 rangeUpperBound = 8;
    qint64 intValue = 0;
    constexpr explicit IndentSize(qint64 value) : intValue(value) {}
    bool operator==(const IndentSize&) const = default;
};

struct LineWidth {
    static constexpr qint64 rangeLowerBound = 60;
    static constexpr qint64 rangeUpperBound = 160;
    static constexpr qint64 defaultWidth = 120;
    qint64 intValue = 0;
    constexpr explicit LineWidth(qint64 value) : intValue(value) {}
    bool operator==(const LineWidth&) const = default;
};

} // namespace vardun
