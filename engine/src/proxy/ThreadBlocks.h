#pragma once

// Blocks for an object that every request makes and drops, and that is
// larger than glibc's thread cache takes (1,032 bytes): each one would take
// the arena's lock, which the workers share. Freed blocks are kept by the
// thread that frees them, at most kKept, and let go when it ends.

#include <cstddef>
#include <new>
#include <utility>

namespace ostra::proxy {

template <class T>
class ThreadBlocks {
public:
    // Enough for the requests a worker has in hand at once under load
    // (16 HTTP/2 connections of 10 streams each, spread over the workers).
    static constexpr size_t kKept = 64;

    static void* take(size_t size)
    {
        List& list = local();
        if (size != sizeof(T) || !list.head)
            return ::operator new(size);
        Free* block = list.head;
        list.head = block->next;
        --list.count;
        return block;
    }

    static void give(void* block, size_t size) noexcept
    {
        List& list = local();
        if (size != sizeof(T) || list.count >= kKept || list.closed) {
            ::operator delete(block);
            return;
        }
        list.head = ::new (block) Free {list.head};
        ++list.count;
    }

private:
    static_assert(sizeof(T) >= sizeof(void*));
    struct Free {
        Free* next;
    };
    // Trivially destructible, so still there for an object freed after the
    // thread's other locals were destroyed (it is then freed at once).
    struct List {
        Free* head;
        size_t count;
        bool closed;
    };
    struct Release {
        ~Release()
        {
            List& list = blocks;
            while (list.head)
                ::operator delete(std::exchange(list.head, list.head->next));
            list.count = 0;
            list.closed = true;
        }
    };
    static List& local()
    {
        // Named so that its destructor runs when the thread ends.
        thread_local Release release;
        (void)release;
        return blocks;
    }
    static inline thread_local List blocks {};
};

// Class-specific allocation through ThreadBlocks: `T` derives from
// ThreadBlocked<T>.
template <class T>
struct ThreadBlocked {
    static void* operator new(size_t size) { return ThreadBlocks<T>::take(size); }
    static void operator delete(void* block, size_t size) noexcept { ThreadBlocks<T>::give(block, size); }
};

} // namespace ostra::proxy
