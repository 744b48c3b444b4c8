#pragma once

#include "Flow.h"

#include <memory>
#include <optional>
#include <vector>

struct ostra_imported_flow_vec;

namespace vardun {

// The flows of an archive or HAR import, each completed as a finished
// capture: request (and response) completed, tunnel completed. The vector
// is released in every case. Nothing when a flow has no request: the
// import then yields no flow at all.
std::optional<std::vector<std::shared_ptr<Flow>>> flowsFromImport(ostra_imported_flow_vec& vec);

} // namespace vardun
