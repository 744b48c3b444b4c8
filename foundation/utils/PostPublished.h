#pragma once

#include "foundation/utils/Subject.h"

#include <functional>
#include <utility>

namespace vardun {

// A property that publishes a new value after storing it: a subscriber that
// reads the property while it is notified sees the new value. Every
// assignment publishes, also of a value equal to the one held. Subscribers
// are notified synchronously on the assigning thread, before the assignment
// returns. The value lives only in the subject.
template <class T>
class PostPublished {
public:
    PostPublished() : subject_(T()) {}
    explicit PostPublished(T value) : subject_(std::move(value)) {}
    PostPublished(const PostPublished&) = delete;
    PostPublished& operator=(const PostPublished&) = delete;

    T get() const { return subject_.value(); }
    operator T() const { return get(); } // NOLINT: reads like the property it stands for

    void set(const T& value) { subject_.send(value); }
    PostPublished& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    // Lets `change` edit a copy of the value, then publishes the copy once.
    // Not atomic against a concurrent set() from another thread.
    template <class F>
    void modify(F&& change)
    {
        T value = get();
        std::invoke(std::forward<F>(change), value);
        set(value);
    }

    // A subscriber gets the current value at once, then every new one.
    Publisher<T> publisher() const { return subject_.publisher(); }

private:
    CurrentValueSubject<T> subject_;
};

} // namespace vardun
