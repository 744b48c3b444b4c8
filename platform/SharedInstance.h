#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vardun::platform {

// The process-wide instance of a stand-in, made on first use by `Make`,
// which tests may replace. Replacing it with nothing drops the standard one
// too, so that the next use makes it again from the environment of then.
// Stores are destroyed outside the lock (one may take a while to close).
template <class T, std::shared_ptr<T> (*Make)()>
class SharedInstance {
public:
    T& get()
    {
        std::lock_guard lock(mutex_);
        if (forTesting_)
            return *forTesting_;
        if (!standard_)
            standard_ = Make();
        return *standard_;
    }

    // Also releases the instances replace() kept.
    void setForTesting(std::shared_ptr<T> instance)
    {
        std::shared_ptr<T> replaced, standard;
        std::vector<std::shared_ptr<T>> retired;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(forTesting_, std::move(instance));
            if (!forTesting_)
                standard = std::exchange(standard_, nullptr);
            retired.swap(retired_);
        }
    }

    // Puts `instance` in place of the one in use (the one set for testing,
    // when there is one) for the rest of the process. The one replaced is
    // kept until the process ends (or the next setForTesting()): references
    // to it may still be in use.
    void replace(std::shared_ptr<T> instance)
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<T>& current = forTesting_ ? forTesting_ : standard_;
        if (current)
            retired_.push_back(std::exchange(current, std::move(instance)));
        else
            current = std::move(instance);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> forTesting_;
    std::shared_ptr<T> standard_;
    std::vector<std::shared_ptr<T>> retired_;
};

} // namespace vardun::platform
