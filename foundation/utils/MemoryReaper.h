#pragma once

// Frees large storage on a thread of its own. Giving back an array of many
// megabytes unmaps it, and on a virtual machine every page-table change is
// dear: tens of milliseconds that the loop's thread would otherwise wait
// for when an array that grew lets go of its old storage. The owner hands
// over what it no longer needs; the reaper destroys it later, in the order
// handed. What is handed over must be safe to destroy on any thread: its
// own memory, or entries that no longer hold anything (moved from).

#include "foundation/utils/SerialQueue.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace vardun {

class MemoryReaper {
public:
    // Its destruction destroys what is still queued, then stops the thread.
    MemoryReaper() = default;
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
        // The job holds the only reference: the queue's thread lets go of it.
        queue_.async([held = std::make_shared<std::remove_cvref_t<Owner>>(std::forward<Owner>(owner))] {});
    }

    // Returns once everything handed over so far is destroyed.
    void waitUntilIdle()
    {
        queue_.sync([] {});
    }

private:
    SerialQueue queue_ {"MemoryReaper"};
};

} // namespace vardun
