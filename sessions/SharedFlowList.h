#pragma once

// A list of flows made once and shared, never changed: copies share it.
// The flow list's selection is one: a Select All of a million rows is
// handed to the session and to every reader without copying a million
// shared pointers (each copy touches every flow's count, spread over
// gigabytes).
//
// A list is either made of counted references, or borrowed: plain
// pointers whose flows an owner keeps alive for as long as the list is held
// (the flow table's list keeps every flow it lets go of that a borrowed
// selection names). Elements read as counted references, made when read;
// vector() makes all of them once, for readers that need a vector.

#include "core/flows/Flow.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace vardun {

class SharedFlowList {
    struct List;

public:
    using Vector = std::vector<std::shared_ptr<Flow>>;
    using value_type = Vector::value_type;
    using size_type = Vector::size_type;

    SharedFlowList() = default;
    SharedFlowList(Vector flows) // NOLINT(google-explicit-constructor): a vector is a list
        : list_(flows.empty() ? nullptr : std::make_shared<const List>(std::move(flows)))
    {
    }
    SharedFlowList(std::initializer_list<value_type> flows) : SharedFlowList(Vector(flows)) {}
    // `owner` keeps every flow of `flows` alive while it is held.
    static SharedFlowList borrowed(std::vector<Flow*> flows, std::shared_ptr<const void> owner)
    {
        SharedFlowList list;
        if (!flows.empty())
            list.list_ = std::make_shared<const List>(std::move(flows), std::move(owner));
        return list;
    }

    // Reads as counted references, made when read.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = std::shared_ptr<Flow>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        value_type operator*() const { return list_->at(index_); }
        value_type operator[](difference_type n) const { return list_->at(index_ + static_cast<size_t>(n)); }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        const_iterator& operator--()
        {
            --index_;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --index_;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            index_ += static_cast<size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            index_ -= static_cast<size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        friend class SharedFlowList;
        const_iterator(const List* list, size_t index) : list_(list), index_(index) {}
        const List* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;

    // Made on first call for a borrowed list: a count in every flow.
    const Vector& vector() const { return list_ ? list_->vector() : noFlows(); }

    const_iterator begin() const { return {list_.get(), 0}; }
    const_iterator end() const { return {list_.get(), size()}; }
    size_type size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    value_type operator[](size_type i) const { return list_->at(i); }
    value_type front() const { return list_->at(0); }
    value_type back() const { return list_->at(size() - 1); }
    // The flow at `i`, read without a counted reference.
    Flow* get(size_type i) const { return list_->get(i); }
    bool isBorrowed() const { return list_ && !list_->borrowed.empty(); }
    // Copies of one list: the same flows without a look at them.
    bool shares(const SharedFlowList& other) const { return list_ == other.list_; }

    // Lists that share their flows are equal without a look at them; others
    // compare their flows' addresses, not their counts.
    friend bool operator==(const SharedFlowList& a, const SharedFlowList& b)
    {
        if (a.shares(b))
            return true;
        if (a.size() != b.size())
            return false;
        for (size_type i = 0; i < a.size(); ++i) {
            if (a.get(i) != b.get(i))
                return false;
        }
        return true;
    }

private:
    struct List {
        explicit List(Vector flows) : owned(std::move(flows)) {}
        List(std::vector<Flow*> flows, std::shared_ptr<const void> owner)
            : borrowed(std::move(flows)), owner(std::move(owner))
        {
        }
        size_t size() const { return borrowed.empty() ? owned.size() : borrowed.size(); }
        Flow* get(size_t i) const { return borrowed.empty() ? owned[i].get() : borrowed[i]; }
        std::shared_ptr<Flow> at(size_t i) const
        {
            if (borrowed.empty())
                return owned[i];
            Flow* flow = borrowed[i];
            return flow ? flow->shared_from_this() : nullptr;
        }
        const Vector& vector() const
        {
            if (borrowed.empty())
                return owned;
            std::call_once(made, [this] {
                counted.reserve(borrowed.size());
                for (Flow* flow : borrowed)
                    counted.push_back(flow ? flow->shared_from_this() : nullptr);
            });
            return counted;
        }

        Vector owned;
        std::vector<Flow*> borrowed;
        std::shared_ptr<const void> owner;
        mutable std::once_flag made;
        mutable Vector counted;
    };

    static const Vector& noFlows()
    {
        static const Vector none;
        return none;
    }

    std::shared_ptr<const List> list_;
};

} // namespace vardun
