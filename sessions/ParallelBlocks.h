#pragma once

// Work split into numbered blocks, shared between the calling thread and a
// few threads of the global pool.

#include <cstddef>
#include <functional>

namespace vardun {

// Calls work(b) for blocks 0, 1, 2, ... in the order they are claimed, on
// the calling thread and on up to `helpers` pool threads, until every block
// is done or stop() answers true (asked before each claim, on any of the
// threads). Answers n: exactly the blocks 0 to n-1 ran, each once, and all
// have returned. Helpers that start late find nothing left and touch
// nothing, so a busy pool only means the caller does more itself; the
// caller never waits for more than the blocks already claimed.
size_t runBlocksInParallel(size_t blockCount, size_t helpers, const std::function<void(size_t)>& work,
                           const std::function<bool()>& stop);

// The helpers worth asking for on this machine (half its cores, at most 3).
size_t parallelBlockHelpers();

} // namespace vardun
