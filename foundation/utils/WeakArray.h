#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace vardun {

// Refers to an object without keeping it alive.
template <class T>
class WeakBox {
public:
    WeakBox() = default;
    explicit WeakBox(const std::shared_ptr<T>& object) : unbox_(object) {}

    // The object, or null once it is gone.
    std::shared_ptr<T> value() const { return unbox_.lock(); }
    const std::weak_ptr<T>& unbox() const { return unbox_; }

private:
    std::weak_ptr<T> unbox_;
};

// A list of weakly held objects. Positions stay put when objects go away:
// the element at a position is then null, and size() does not change.
template <class T>
class WeakArray {
public:
    class const_iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // Elements are made on access.
        using value_type = std::shared_ptr<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::shared_ptr<T>;

        const_iterator() = default;
        std::shared_ptr<T> operator*() const { return box_->value(); }
        const_iterator& operator++()
        {
            ++box_;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++box_;
            return old;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class WeakArray;
        explicit const_iterator(const WeakBox<T>* box) : box_(box) {}
        const WeakBox<T>* box_ = nullptr; // Not owned.
    };
    using iterator = const_iterator;

    WeakArray() = default;
    explicit WeakArray(const std::vector<std::shared_ptr<T>>& objects)
    {
        items_.reserve(objects.size());
        for (const auto& object : objects)
            items_.emplace_back(object);
    }

    const std::vector<WeakBox<T>>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    // `position` must be below size(); the result is null once the object is gone.
    std::shared_ptr<T> operator[](std::size_t position) const { return items_[position].value(); }

    const_iterator begin() const { return const_iterator(items_.data()); }
    const_iterator end() const { return const_iterator(items_.data() + items_.size()); }

private:
    std::vector<WeakBox<T>> items_;
};

} // namespace vardun
