#pragma once

#include "ostra.h"

#include <QString>

#include <optional>

namespace vardun {

// Copies text that an engine object keeps (never freed here). A null
// pointer, or bytes that are not UTF-8, give nothing.
std::optional<QString> copyKeptText(ostra_str_ref text);

// The same for texts the engine promises: nothing becomes empty text.
QString copyRequiredKeptText(ostra_str_ref text);

} // namespace vardun
