#pragma once

// When the main event loop's current turn began: the moment it woke from
// waiting, before it dispatched what was ready. Everything dispatched in
// one turn holds the loop as one block (a delivery, then the paint it
// caused), so work that must keep the loop's hold-ups short counts its
// budget from there, not from its own start.

#include <chrono>
#include <optional>

namespace vardun::EventLoopTurn {

// Watches the main thread's loop from the first call on (main thread
// only). None until the loop has turned once with the watch in place, or
// when the loop is not GLib's.
std::optional<std::chrono::steady_clock::time_point> started();

} // namespace vardun::EventLoopTurn
