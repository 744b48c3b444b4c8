#pragma once

// The engine's pretty printers, for the C entry points and for the engine's
// own callers (bodies, WebSocket frames, server-sent events).
//
// Each printer rewrites only layout and keeps the text's own spelling:
// - JSON: strings, numbers and member order as written (duplicates kept);
//   one member or element per line, arrays of scalars on one line when
//   they fit the line width. No trailing newline.
// - XML: one element, comment or processing instruction per line; an
//   element holding only text, or text mixed with elements, is kept as
//   written on one line; attributes keep their values and quotes, and a
//   start tag longer than the line width puts each attribute on its own
//   line. Entities, CDATA and the prolog are copied. No trailing newline.
// - TOML: a tolerant, token-level formatter rather than a full TOML
//   parser: comments, blank-line groups (at most one blank line kept),
//   key order and table order stay; keys and headers are respaced
//   ("a.b = 1", "[t.u]"), arrays are laid out on one line when they fit the
//   line width and hold no comments, else one element per line with a
//   trailing comma. Values are checked only lexically (strings closed,
//   brackets balanced, bare values plausible); duplicate keys and tables
//   are not detected. Ends with one newline.
// Every printer throws EngineFailure, naming line and column, for text it
// cannot read, and EngineFailure ("formatted text would exceed N bytes")
// when the result would pass OutputLimit for the input's size.

#include "format/FormatOptions.h"
#include "format/OutputLimit.h"

#include <string>
#include <string_view>

namespace ostra {

inline constexpr size_t kMaxMarkupDepth = 512;

std::string formatJson(std::string_view text, const FormatOptions& options);
// JSON Lines: each line that parses is pretty-printed, any other line is
// kept as it is (a truncated last record stays readable); blank lines go.
std::string formatJsonLines(std::string_view text, const FormatOptions& options);
std::string formatXml(std::string_view text, const FormatOptions& options);
std::string formatToml(std::string_view text, const FormatOptions& options);

// A body text formatted for its resource type, given as the engine value
// of a ResourceType (json, jsonl, xml are formatted); every other type,
// none and out-of-range values come back unchanged. Throws EngineFailure
// like the printers.
std::string formatText(int resourceType, std::string_view text, const ostra_formatting_options& options);

} // namespace ostra
