#pragma once

// Rules about message content that several tabs share (looksLikeJSON is
// with the tab choice, inspectors/MessageTabType.h).

#include "core/text/TextFormattingOptions.h"

#include <QStringList>

namespace vardun {

class Message;

// Why the body's content is not what its sender meant, one sentence each: a
// Content-Encoding that could not be undone (the bytes are as received), an
// unknown charset (only `aboutText`: it matters to text alone), a body that
// is not whole (bodyNotWholeNote). Empty when none applies.
QStringList bodyDecodingNotes(const Message& message, bool aboutText);

// The line that tells why the body is not whole: the file the message was
// imported from did not hold it ("The response body is not in the file this
// response came from.") or held only part of it ("Only part of the response
// body is in the file this response came from."), or the record limit cut
// it, named as the setting names it ("Only the first 64 KB of the body were
// recorded (the body record limit)."). Empty for a body recorded whole.
QString bodyNotWholeNote(const Message& message);

// The viewer settings as pretty-printing options: tabs when the viewer
// indents with tabs, its indent width, line width 120. Read on every call.
TextFormattingOptions viewerTextFormattingOptions();

} // namespace vardun
