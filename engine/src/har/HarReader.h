#pragma once

// HAR import: the files of browsers' developer tools, of other tools and our
// own. The document is read as a stream: only one entry is held as a JSON
// tree at a time, so memory beyond the flows made stays small.

#include "flow/Flow.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::har {

// Throws EngineFailure naming what is wrong (the place of a JSON syntax
// error, a missing "log", the entry that lacks its request, ...).
std::vector<std::shared_ptr<flow::Flow>> importFile(const std::string& path);
std::vector<std::shared_ptr<flow::Flow>> importBytes(std::string_view document);

// Values nested deeper than this are refused.
inline constexpr size_t kMaximumNesting = 512;

} // namespace ostra::har
