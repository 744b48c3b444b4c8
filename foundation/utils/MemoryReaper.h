#pragma once

// Frees large storage on a thread of its own. Giving back an array of many
// megabytes unmaps it, and on a virtual machine every page-table change is
// dear: tens of milliseconds that the loop's thread would otherwise wait
// for when an array that grew lets go of its old storage. The owner hands
// over what it no longer needs; the reaper destroys it later, in the order
// handed. What is handed over must be safe to destroy on any thread: its
// own memory, or entries that no longer hold anything (moved from).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace vardun {

class MemoryReaper {
public:
    MemoryReaper();
    // Destroys whatever is still queued, then stops its thread.
    ~MemoryReaper();
    MemoryReaper(const MemoryReaper&) = delete;
    MemoryReaper& operator=(const MemoryReaper&) = delete;

    // The process's reaper, started on first use.
    static MemoryReaper& shared();

    // Takes `owner` (a container, moved in) and destroys it on the reaper's
    // thread.
    template <typename Owner>
    void release(Owner&& owner)
    {
        static_assert(!std::is_lvalue_reference_v<Owner>, "hand the storage over with std::move");
        hand(std::make_unique<Held<std::remove_cvref_t<Owner>>>(std::forward<Owner>(owner)));
    }

    // Returns once everything handed over so far is destroyed.
    void waitUntilIdle();

private:
    struct Item {
        virtual ~Item() = default;
    };
    template <typename Owner>
    struct Held final : Item {
        explicit Held(Owner&& owned) : owned(std::move(owned)) {}
        Owner owned;
    };

    void hand(std::unique_ptr<Item> item);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<Item>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: started once the rest is made
};

} // namespace vardun
