#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace vardun {

// A set that keeps insertion order. Membership is a linear scan: the sets
// kept in settings (pinned lists) hold a handful of elements.
template <class T>
class OrderedSet {
public:
    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> values)
    {
        for (const auto& v : values)
            append(v);
    }
    template <class It>
    OrderedSet(It first, It last)
    {
        for (; first != last; ++first)
            append(*first);
    }

    // Appends unless present; returns whether it was appended.
    bool append(const T& value)
    {
        if (contains(value))
            return false;
        elements_.push_back(value);
        return true;
    }
    bool remove(const T& value)
    {
        auto it = std::find(elements_.begin(), elements_.end(), value);
        if (it == elements_.end())
            return false;
        elements_.erase(it);
        return true;
    }
    bool contains(const T& value) const
    {
        return std::find(elements_.begin(), elements_.end(), value) != elements_.end();
    }

    size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const T& operator[](size_t i) const { return elements_[i]; }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }
    const std::vector<T>& elements() const { return elements_; }

    bool operator==(const OrderedSet&) const = default;

private:
    std::vector<T> elements_;
};

} // namespace vardun
