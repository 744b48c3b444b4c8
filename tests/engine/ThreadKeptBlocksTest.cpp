// The memory an HTTP/2 stream's objects are kept in per thread: a block
// freed on another thread than it came from (ThreadSanitizer runs this).

#include "proxy/ThreadBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// A thread's kept blocks: handed out again on that thread only, bounded,
// and a block another thread freed is that thread's.
TEST(ThreadKeptBlocks, FreedBlocksComeBackOnTheirThreadOnly)
{
    using Blocks = ostra::proxy::ThreadKeptBlocks<1200, 4>;
    ASSERT_EQ(Blocks::kept(), 0u);
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(Blocks::take());
        std::memset(blocks.back(), 'x', 1200); // the whole size is there
    }
    for (void* block : blocks)
        Blocks::give(block);
    EXPECT_EQ(Blocks::kept(), 4u); // the other two went back to the heap
    void* again = Blocks::take();
    EXPECT_EQ(again, blocks[3]);
    EXPECT_EQ(Blocks::kept(), 3u);

    // A block taken here and freed on another thread stays there (and goes
    // with it): this thread's list is not touched.
    void* moved = Blocks::take();
    size_t keptThere = 0;
    std::thread([&] {
        Blocks::give(moved);
        keptThere = Blocks::kept();
        void* there = Blocks::take();
        EXPECT_EQ(there, moved);
        Blocks::give(there);
        Blocks::give(Blocks::take());
    }).join();
    EXPECT_EQ(keptThere, 1u);
    EXPECT_EQ(Blocks::kept(), 2u);
    Blocks::give(again);
    while (Blocks::kept() > 0)
        ::operator delete(Blocks::take());
}

} // namespace
