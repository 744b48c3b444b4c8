#pragma once

// JSON text out of parsed values. Both printers re-emit the source tokens
// (strings with their escapes, numbers as written, members in order) and
// only change the whitespace between them; they are iterative, so nesting
// depth costs no stack.

#include "format/FormatOptions.h"
#include "format/OutputLimit.h"
#include "json/JsonValue.h"

#include <string>

namespace ostra::json {

void appendCompact(std::string& out, const Value& value);

// One member or element per line; empty containers as {} and []; an array
// holding only scalars on one line ("[1, 2, 3]") when that line, indented
// and after its key, fits lineWidth columns (a tab counts as indentWidth).
// No trailing newline. Throws EngineFailure once `out` would grow past
// `limit`, leaving `out` partly written.
void appendPretty(std::string& out, const Value& value, const FormatOptions& options, const OutputLimit& limit);
// The same with the limit for the value's own source text.
void appendPretty(std::string& out, const Value& value, const FormatOptions& options);

} // namespace ostra::json
