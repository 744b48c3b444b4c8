#pragma once

// Small operations on standard types: sorted insertion by bisection, bounds-
// tested and index-set access to random-access collections, read-only views
// of byte arrays, conditional rounding and advancing, equality against a value
// held without its type, and string readings for UTF-16 text APIs.
// Nothing here keeps state; everything may run on any thread.

#include "foundation/view_utils/IndexSet.h"
#include "foundation/view_utils/RoundingRule.h"
#include "foundation/view_utils/SortComparator.h"

#include <QByteArray>
#include <QString>

#include <any>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

namespace vardun {

// ---- Arrays ----------------------------------------------------------------

// A copy of `array` with `element` added at the end.
template <class Array>
Array appending(Array array, typename Array::value_type element)
{
    array.push_back(std::move(element));
    return array;
}

namespace builtin_detail {

// The element at `index`, with the index in the range's own difference type
// (QList's iterators are ambiguous for an int64_t offset).
template <std::ranges::random_access_range R>
decltype(auto) at(R&& range, std::int64_t index)
{
    return std::ranges::begin(range)[static_cast<std::ranges::range_difference_t<R>>(index)];
}

// Bisection where `goesRight(elementAtMid)` tells whether the new element
// belongs after the element at mid.
template <class R, class GoesRight>
std::int64_t insertionIndex(const R& range, GoesRight goesRight)
{
    std::int64_t lo = 0;
    std::int64_t hi = std::ranges::ssize(range);
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (goesRight(at(range, mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class Array>
concept InsertableArray = std::ranges::random_access_range<Array> && requires(Array& array,
                                                                              typename Array::value_type element)
{
    array.insert(std::ranges::begin(array), std::move(element));
};

template <class Array>
std::int64_t insertAt(Array& array, std::int64_t index, typename Array::value_type element)
{
    const auto offset = static_cast<std::ranges::range_difference_t<Array>>(index);
    array.insert(std::ranges::begin(array) + offset, std::move(element));
    return index;
}

} // namespace builtin_detail

// The position at which `element` keeps `range` sorted by `areInIncreasingOrder`
// (a strict "a before b"). Equal elements already present stay after it.
template <std::ranges::random_access_range R, class T, class Less>
requires std::predicate < Less&, std::ranges::range_reference_t<const R>,
const T& > std::int64_t binarySearchInsertionIndex(const R& range, const T& element, Less areInIncreasingOrder)
{
    return builtin_detail::insertionIndex(
        range, [&](const auto& atMid) { return std::invoke(areInIncreasingOrder, atMid, element); });
}

// Inserts `element` into `array`, sorted by `areInIncreasingOrder`, before any
// equal elements; returns its position.
template <builtin_detail::InsertableArray Array, class Less>
requires std::predicate<Less&, const typename Array::value_type&, const typename Array::value_type&> std::int64_t
insertSorted(Array& array, typename Array::value_type element, Less areInIncreasingOrder)
{
    const std::int64_t index = binarySearchInsertionIndex(std::as_const(array), element, areInIncreasingOrder);
    return builtin_detail::insertAt(array, index, std::move(element));
}

// Inserts `element` into `array`, sorted by `comparator`; returns its position.
// Equal elements: the new one goes after them under forward order, before
// them under reverse order.
template <builtin_detail::InsertableArray Array, SortComparator<typename Array::value_type> Comparator>
std::int64_t insertSorted(Array& array, typename Array::value_type element, const Comparator& comparator)
{
    const bool forward = SortOrder(comparator.order) == SortOrder::forward;
    const std::int64_t index = builtin_detail::insertionIndex(std::as_const(array), [&](const auto& atMid) {
        switch (comparator.compare(atMid, element)) {
        case ComparisonResult::ascending:
            return true;
        case ComparisonResult::descending:
            return false;
        case ComparisonResult::equal:
            return forward;
        }
        return forward;
    });
    return builtin_detail::insertAt(array, index, std::move(element));
}

// Inserts `element` into `array`, sorted by the value `key` reads from each
// element (a function or a pointer to member) in `order`; returns its
// position. Equal keys behave as with a comparator.
template <builtin_detail::InsertableArray Array, class Key>
requires std::invocable<Key&, const typename Array::value_type&> && std::totally_ordered<
    std::invoke_result_t<Key&, const typename Array::value_type&>>
    std::int64_t insertSorted(Array& array, typename Array::value_type element, Key key, SortOrder order)
{
    const auto newKey = std::invoke(key, std::as_const(element));
    const std::int64_t index = builtin_detail::insertionIndex(std::as_const(array), [&](const auto& atMid) {
        if (order == SortOrder::forward)
            return std::invoke(key, atMid) <= newKey;
        return newKey < std::invoke(key, atMid);
    });
    return builtin_detail::insertAt(array, index, std::move(element));
}

// ---- Random-access collections ----------------------------------------------

// The element at `index`, or null when the index is outside the collection.
// The pointer is valid while the collection is not changed.
template <std::ranges::random_access_range R>
requires std::is_lvalue_reference_v<std::ranges::range_reference_t<R>>
auto safeAt(R& collection, std::int64_t index) -> std::remove_reference_t<std::ranges::range_reference_t<R>>*
{
    if (index < 0 || index >= std::ranges::ssize(collection))
        return nullptr;
    return std::addressof(builtin_detail::at(collection, index));
}

// Copies of the elements at those indices that lie inside the collection, in
// ascending index order; the others are skipped.
template <std::ranges::random_access_range R>
std::vector<std::ranges::range_value_t<R>> safeAt(const R& collection, const IndexSet& indices)
{
    std::vector<std::ranges::range_value_t<R>> result;
    const std::int64_t count = std::ranges::ssize(collection);
    for (const std::int64_t index : indices) {
        if (index >= 0 && index < count)
            result.push_back(builtin_detail::at(collection, index));
    }
    return result;
}

// Copies of the elements at all the indices, in ascending index order.
// Every index must lie inside the collection.
template <std::ranges::random_access_range R>
std::vector<std::ranges::range_value_t<R>> elementsAt(const R& collection, const IndexSet& indices)
{
    std::vector<std::ranges::range_value_t<R>> result;
    result.reserve(indices.size());
    for (const std::int64_t index : indices) {
        assert(index >= 0 && index < std::ranges::ssize(collection));
        result.push_back(builtin_detail::at(collection, index));
    }
    return result;
}

// The n-th (from 0) element that satisfies `predicate`, or null. A negative
// `n`, or one not below the element count, gives null without calling the
// predicate.
template <std::ranges::random_access_range R, class Predicate>
requires std::is_lvalue_reference_v<std::ranges::range_reference_t<R>> && std::predicate<
    Predicate&, std::ranges::range_reference_t<R>>
auto nth(R& collection, std::int64_t n, Predicate predicate)
    -> std::remove_reference_t<std::ranges::range_reference_t<R>>*
{
    if (n < 0 || n >= std::ranges::ssize(collection))
        return nullptr;
    for (auto& element : collection) {
        if (std::invoke(predicate, element) && n-- == 0)
            return std::addressof(element);
    }
    return nullptr;
}

// ---- Bytes ------------------------------------------------------------------

// Bytes owned by someone else, valid only inside the call that hands them
// out. For an empty array, `length` is 0 and `pointer` must not be read.
struct BytesView {
    const std::uint8_t* pointer = nullptr;
    std::int64_t length = 0;
};

// Calls `body` with a view of the bytes of `data`; returns what it returns
// and lets its exceptions through.
template <class Body>
requires std::invocable<Body&, BytesView>
decltype(auto) withBytesView(const QByteArray& data, Body&& body)
{
    const BytesView view {reinterpret_cast<const std::uint8_t*>(data.constData()), data.size()};
    return std::invoke(body, view);
}

// Calls `body` once with views of every array's bytes, in order, all valid
// until it returns.
template <class Arrays, class Body>
requires std::same_as < std::ranges::range_reference_t<const Arrays>,
const QByteArray& > &&std::invocable<Body&, const std::vector<BytesView>&> decltype(auto) withBytesViews(
    const Arrays& arrays, Body&& body)
{
    std::vector<BytesView> views;
    for (const QByteArray& data : arrays)
        views.push_back(BytesView {reinterpret_cast<const std::uint8_t*>(data.constData()), data.size()});
    return std::invoke(body, std::as_const(views));
}

// ---- Numbers ----------------------------------------------------------------

inline double advanced(double value, double amount, bool condition)
{
    return condition ? value + amount : value;
}

inline double rounded(double value, RoundingRule rule, bool condition)
{
    return condition ? rounded(value, rule) : value;
}

// True when |value| is strictly below `tolerance`.
template <std::floating_point T>
bool isAlmostZero(T value, T tolerance)
{
    return std::abs(value) < tolerance;
}

// ---- Values held without their type ---------------------------------------

// False when `other` holds a value of another type than T (or nothing).
template <std::equality_comparable T>
bool isEqual(const T& value, const std::any& other)
{
    const T* held = std::any_cast<T>(&other);
    return held && value == *held;
}

// ---- Strings ----------------------------------------------------------------

// A range of UTF-16 code units.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The length in UTF-16 code units, the unit of text-layout positions.
inline std::int64_t nsStringLength(const QString& string)
{
    return string.size();
}

// The whole string as a range of UTF-16 code units.
inline TextRange nsStringRange(const QString& string)
{
    return {0, nsStringLength(string)};
}

inline std::optional<QString> nilIfEmpty(const QString& string)
{
    if (string.isEmpty())
        return std::nullopt;
    return string;
}

} // namespace vardun
