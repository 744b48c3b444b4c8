#pragma once

#include "core/text/TextFormattingOptions.h"

#include <QString>

namespace vardun {

// The engine's pretty printers. Each throws EngineError (its message names
// line and column) for text that does not parse in that language.
QString formatJSON(const QString& text, const TextFormattingOptions& options);
QString formatXML(const QString& text, const TextFormattingOptions& options);
// Keeps comments and the order of keys and tables.
QString formatTOML(const QString& text, const TextFormattingOptions& options);

} // namespace vardun
