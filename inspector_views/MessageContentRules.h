#pragma once

// Rules about message content that several tabs share (looksLikeJSON is
// with the tab choice, inspectors/MessageTabType.h).

#include "core/text/TextFormattingOptions.h"

#include <QStringList>

namespace vardun {

class Body;
class Message;

// Why the body's content is not what its sender meant, one sentence each: a
// Content-Encoding that could not be undone (the bytes are as received), an
// unknown charset (only `aboutText`: it matters to text alone), a body the
// record limit cut. Empty when none applies.
QStringList bodyDecodingNotes(const Message& message, bool aboutText);

// The line that tells a body the record limit cut, naming the limit as the
// setting does ("Only the first 64 KB of the body were recorded (the body
// record limit)."); empty for a body recorded whole.
QString bodyRecordLimitNote(const Body& body);

// The viewer settings as pretty-printing options: tabs when the viewer
// indents with tabs, its indent width, line width 120. Read on every call.
TextFormattingOptions viewerTextFormattingOptions();

} // namespace vardun
