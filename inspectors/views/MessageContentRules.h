#pragma once

// Two rules about message content that several tabs share.

#include "core/TextFormattingOptions.h"

namespace vardun {

class Message;

// Whether a message whose type was only inferred should count as JSON: its
// effective type is form or plain text, found by detection or a guess (not
// set by the user or a content-mapping rule), and the engine judges its
// body JSON-like.
bool looksLikeJSON(const Message& message);

// The viewer settings as pretty-printing options: tabs when the viewer
// indents with tabs, its indent width, line width 120. Read on every call.
TextFormattingOptions viewerTextFormattingOptions();

} // namespace vardun
