#pragma once

// A body's text tested through the engine's flow alone, so that a search of
// many bodies can run on a thread of its own.

#include "core/handles/EngineTextMatcher.h"

#include <QtGlobal>

namespace vardun {

class Flow;

struct FlowBodyMatch {
    bool hasMessage = false; // no response yet: nothing was read
    qint64 length = 0;       // the body's bytes when it was read
    bool matches = false;    // the text, up to `maxBytes`, matched
};

// Any thread: reads only the engine's flow (like Flow::search). The body's
// text is what Body::rawUTF8String(maxBytes) gives on the main thread; a
// body that is not text never matches.
FlowBodyMatch matchFlowBody(const Flow& flow, bool response, const EngineTextMatcher& matcher, qint64 maxBytes);

} // namespace vardun
