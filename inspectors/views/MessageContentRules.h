#pragma once

// Rules about message content that several tabs share (looksLikeJSON is
// with the tab choice, inspectors/MessageTabType.h).

#include "core/TextFormattingOptions.h"

namespace vardun {

// The viewer settings as pretty-printing options: tabs when the viewer
// indents with tabs, its indent width, line width 120. Read on every call.
TextFormattingOptions viewerTextFormattingOptions();

} // namespace vardun
