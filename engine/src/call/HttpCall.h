#pragma once

// Sending HTTP calls of the application's own: each runs as one coroutine on
// the runtime, records every hop as a flow carrying the call's id, and ends
// with exactly one report through the HTTP-call callbacks.

#include "call/CallSettings.h"
#include "flow/Flow.h"

namespace ostra::call {

// Redirects followed at most; one more ends the call with an error.
inline constexpr int kMaxRedirects = 10;

// Checks the call, starts it and answers its id. Throws EngineFailure when
// the call cannot be sent (nothing is sent then) or the runtime is not
// started.
flow::Uuid send(const CallSettings& settings);

// Ends a running call: its flow and its report say "the call was cancelled".
// Nothing happens for an unknown id or a call that already ended.
void cancel(const flow::Uuid& id);

} // namespace ostra::call
