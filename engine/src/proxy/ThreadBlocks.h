#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define OSTRA_PROXY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_PROXY_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef OSTRA_PROXY_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace ostra::proxy {

// Blocks of `Size` bytes a thread keeps for its next objects of that size:
// objects over 1 KiB, past malloc's thread cache (each would take the one
// arena's lock), that come and go once a request on a worker. At most `Kept` a thread, let go when the thread ends; a
// block freed on another thread than it came from stays with that one. Kept blocks are poisoned for AddressSanitizer.
template <size_t Size, size_t Kept>
class ThreadKeptBlocks {
public:
    static void* take()
    {
        List& list = list_;
        if (list.count == 0)
            return ::operator new(Size);
        void* block = list.blocks[--list.count];
#ifdef OSTRA_PROXY_ADDRESS_SANITIZER
        __asan_unpoison_memory_region(block, Size);
#endif
        return block;
    }
    static void give(void* block) noexcept
    {
        List& list = list_;
        if (list.count == Kept || list.ended) {
            ::operator delete(block);
            return;
        }
        if (!list.armed) {
            // The thread's end lets the blocks go from now on.
            ender_.armed = true;
            list.armed = true;
        }
#ifdef OSTRA_PROXY_ADDRESS_SANITIZER
        __asan_poison_memory_region(block, Size);
#endif
        list.blocks[list.count++] = block;
    }
    // Blocks the calling thread keeps now.
    static size_t kept()
    {
        return list_.count;
    }

private:
    // Trivially destroyed, so still usable by whatever the thread's other
    // thread-locals free after the ender ran.
    struct List {
        void* blocks[Kept];
        size_t count;
        bool armed;
        bool ended;
    };
    struct Ender {
        bool armed = false;
        ~Ender()
        {
            List& list = list_;
            list.ended = true;
            while (list.count > 0)
                ::operator delete(take());
        }
    };
    static constinit inline thread_local List list_ {};
    static inline thread_local Ender ender_;
};

// Class-specific allocation through ThreadKeptBlocks, for an object every
// request makes and drops: `T` derives from ThreadBlocked<T>.
template <class T>
struct ThreadBlocked {
    static void* operator new(size_t size)
    {
        return size == sizeof(T) ? ThreadKeptBlocks<sizeof(T), 64>::take() : ::operator new(size);
    }
    static void operator delete(void* block, size_t size) noexcept
    {
        if (size == sizeof(T))
            ThreadKeptBlocks<sizeof(T), 64>::give(block);
        else
            ::operator delete(block);
    }
};

} // namespace ostra::proxy
