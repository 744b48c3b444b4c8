#pragma once

#include "ostra.h"

#include <QString>

namespace vardun {

// The text's UTF-8 bytes as an engine boxed string, for an engine call that
// takes it over (the CA subject texts). Owned by the caller until handed
// on: free with ostra_boxed_str_free if it never is.
ostra_boxed_str makeEngineBoxedString(const QString& text);

} // namespace vardun
