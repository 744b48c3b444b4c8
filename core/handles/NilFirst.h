#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace vardun {

// An optional value ordered with the absent ones first (sorting columns
// whose cells may be empty). Equatable when Wrapped is, ordered when Wrapped
// is; <=, >= and > are derived from <.
template <class Wrapped>
struct NilFirst {
    std::optional<Wrapped> value;

    constexpr NilFirst() = default;
    constexpr NilFirst(std::nullopt_t) {}
    constexpr NilFirst(std::optional<Wrapped> value) : value(std::move(value)) {}

    constexpr const std::optional<Wrapped>& optional() const { return value; }

    friend constexpr bool operator==(const NilFirst& a, const NilFirst& b) requires std::equality_comparable<Wrapped>
    {
        if (!a.value || !b.value)
            return !a.value && !b.value;
        return *a.value == *b.value;
    }

    friend constexpr bool operator<(const NilFirst& a, const NilFirst& b) requires requires(const Wrapped& x)
    {
        {
            x < x
            } -> std::convertible_to<bool>;
    }
    {
        if (!b.value)
            return false;
        if (!a.value)
            return true;
        return *a.value < *b.value;
    }
    friend constexpr bool operator<=(const NilFirst& a, const NilFirst& b) requires requires(const Wrapped& x)
    {
        {
            x < x
            } -> std::convertible_to<bool>;
    }
    {
        return !(b < a);
    }
    friend constexpr bool operator>=(const NilFirst& a, const NilFirst& b) requires requires(const Wrapped& x)
    {
        {
            x < x
            } -> std::convertible_to<bool>;
    }
    {
        return !(a < b);
    }
    friend constexpr bool operator>(const NilFirst& a, const NilFirst& b) requires requires(const Wrapped& x)
    {
        {
            x < x
            } -> std::convertible_to<bool>;
    }
    {
        return b < a;
    }
};

} // namespace vardun
