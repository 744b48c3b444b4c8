#pragma once

#include "flow/Flow.h"
#include "ostra.h"

#include <memory>
#include <vector>

namespace ostra::ffi {

// The vector an importer hands to the application (owned by the caller,
// released with ostra_archive_imported_flow_vec_free).
ostra_imported_flow_vec makeImportedFlowVec(std::vector<std::shared_ptr<flow::Flow>> flows);

} // namespace ostra::ffi
