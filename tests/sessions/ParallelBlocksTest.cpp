#include "sessions/ParallelBlocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace vardun {
namespace {

TEST(ParallelBlocks, RunsAPrefixOfTheBlocksEachOnce)
{
    constexpr size_t kBlocks = 200;
    for (const size_t stopAfter : {kBlocks, size_t {37}, size_t {1}}) {
        SCOPED_TRACE(stopAfter);
        std::vector<std::atomic<int>> runs(kBlocks);
        std::atomic<size_t> finished {0};
        const std::function<void(size_t)> work = [&](size_t block) {
            runs[block].fetch_add(1);
            finished.fetch_add(1);
        };
        const std::function<bool()> stop = [&] { return finished.load() >= stopAfter; };
        const size_t done = runBlocksInParallel(kBlocks, 3, work, stop);
        EXPECT_GE(done, stopAfter);
        EXPECT_LE(done, kBlocks);
        for (size_t b = 0; b < kBlocks; ++b)
            EXPECT_EQ(runs[b].load(), b < done ? 1 : 0) << b;
    }
    const std::function<void(size_t)> none = [](size_t) { FAIL() << "no block"; };
    EXPECT_EQ(runBlocksInParallel(0, 3, none, [] { return false; }), 0u);
}

} // namespace
} // namespace vardun
