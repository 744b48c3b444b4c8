#pragma once

// When a filter may stop waiting for parts of an exchange.

#include "core/flows/Flow.h"

namespace vardun {

// The flow has finished and no response will ever be attached: an ended
// tunnel, or an opened or imported flow recorded without one. Nothing would
// ask a filter again about such a flow, so it is judged with the response's
// values absent instead of waiting for them.
inline bool responseWillNeverArrive(const Flow& flow)
{
    return !flow.hasResponse() && flow.isTunnelCompleted();
}

} // namespace vardun
