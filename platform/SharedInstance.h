#pragma once

#include <memory>
#include <mutex>
#include <utility>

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

    void setForTesting(std::shared_ptr<T> instance)
    {
        std::shared_ptr<T> replaced, standard;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(forTesting_, std::move(instance));
            if (!forTesting_)
                standard = std::exchange(standard_, nullptr);
        }
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> forTesting_;
    std::shared_ptr<T> standard_;
};

} // namespace vardun::platform
