#pragma once

#include <concepts>

namespace vardun {

enum class SortOrder { forward, reverse };

enum class ComparisonResult { ascending, equal, descending };

// Compares two values of T, its answer already taking `order` into account
// (a reverse comparator answers `descending` where the forward one answers
// `ascending`). `order` also tells sorted insertion where equal values go.
template <class C, class T>
concept SortComparator = requires(const C& comparator, const T& a, const T& b)
{
    {
        comparator.compare(a, b)
        } -> std::same_as<ComparisonResult>;
    {
        comparator.order
        } -> std::convertible_to<SortOrder>;
};

// Orders values by their own operator<.
template <std::totally_ordered T>
struct ComparableComparator {
    SortOrder order = SortOrder::forward;

    ComparisonResult compare(const T& a, const T& b) const
    {
        const bool forward = order == SortOrder::forward;
        if (a < b)
            return forward ? ComparisonResult::ascending : ComparisonResult::descending;
        if (b < a)
            return forward ? ComparisonResult::descending : ComparisonResult::ascending;
        return ComparisonResult::equal;
    }
};

} // namespace vardun
