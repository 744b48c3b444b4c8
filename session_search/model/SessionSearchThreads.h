#pragma once

// The priority of a search's threads: they share the processors with the
// main loop, which must keep turning while a search runs.

namespace vardun {

// The nice value of the search's threads: low enough that a woken main
// loop takes a processor from them, not so low that other processes'
// threads starve the search (SCHED_IDLE and nice 19 halved its rate on a
// loaded machine).
inline constexpr int sessionSearchThreadNice = 5;

// Lowers the calling thread to sessionSearchThreadNice (never raises it);
// threads it starts inherit that. Answers whether the thread runs at it
// or lower.
bool lowerToSessionSearchPriority();

} // namespace vardun
