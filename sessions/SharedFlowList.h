#pragma once

// A list of flows made once and shared, never changed: copies share it.
// The flow list's selection is one: a Select All of a million rows is
// handed to the session and to every reader without copying a million
// shared pointers (each copy touches every flow's count, spread over
// gigabytes). Reads as the vector it holds.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vardun {

class Flow;

class SharedFlowList {
public:
    using Vector = std::vector<std::shared_ptr<Flow>>;
    using value_type = Vector::value_type;
    using const_iterator = Vector::const_iterator;
    using iterator = const_iterator;
    using size_type = Vector::size_type;

    SharedFlowList() = default;
    SharedFlowList(Vector flows) // NOLINT(google-explicit-constructor): a vector is a list
        : flows_(flows.empty() ? nullptr : std::make_shared<const Vector>(std::move(flows)))
    {
    }
    SharedFlowList(std::initializer_list<value_type> flows) : SharedFlowList(Vector(flows)) {}

    const Vector& vector() const { return flows_ ? *flows_ : noFlows(); }
    operator const Vector&() const { return vector(); } // NOLINT(google-explicit-constructor)

    const_iterator begin() const { return vector().begin(); }
    const_iterator end() const { return vector().end(); }
    size_type size() const { return flows_ ? flows_->size() : 0; }
    bool empty() const { return size() == 0; }
    const value_type& operator[](size_type i) const { return (*flows_)[i]; }
    const value_type& front() const { return flows_->front(); }
    const value_type& back() const { return flows_->back(); }

    // Lists that share their flows are equal without a look at them.
    friend bool operator==(const SharedFlowList& a, const SharedFlowList& b)
    {
        return a.flows_ == b.flows_ || a.vector() == b.vector();
    }

private:
    static const Vector& noFlows()
    {
        static const Vector none;
        return none;
    }

    std::shared_ptr<const Vector> flows_;
};

} // namespace vardun
