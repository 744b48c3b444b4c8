#pragma once

#include "ostra.h"

#include <QByteArray>

#include <optional>

namespace vardun {

// Copies engine bytes and frees them; a null pointer gives nothing.
std::optional<QByteArray> takeEngineMemory(ostra_boxed_mem boxed);

} // namespace vardun
