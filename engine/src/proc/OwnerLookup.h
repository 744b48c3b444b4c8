#pragma once

// Connection owners looked up on a thread of their own: scanning /proc takes
// from a tenth of a millisecond to tens of milliseconds, which no worker
// should spend between a client's request and its answer.

#include "proc/ClientProcess.h"

#include <functional>
#include <future>
#include <optional>

namespace ostra::proc {

// The answer of findConnectionOwner, to come. Nothing when it failed.
using PendingOwner = std::shared_future<std::optional<ProcessInfo>>;

// Starts findConnectionOwner(client, server) on the lookup thread (lookups
// run one after the other, in the order asked) and answers at once.
// `whenDone` is called on that thread once the answer is in. Without a
// thread (none could be made) the lookup runs here.
PendingOwner findConnectionOwnerLater(const tcp::endpoint& client, const tcp::endpoint& server,
                                      std::function<void()> whenDone = {});

} // namespace ostra::proc
