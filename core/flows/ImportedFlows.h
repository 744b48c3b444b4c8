#pragma once

#include "Flow.h"

#include <memory>
#include <optional>
#include <vector>

#include <ostra.h>

#include <QString>

#include <cstdint>

namespace vardun {

// The flows of an archive or HAR import, each completed as a finished
// capture: request (and response) completed, tunnel completed. The vector
// is released in every case. Nothing when a flow has no request: the
// import then yields no flow at all.
std::optional<std::vector<std::shared_ptr<Flow>>> flowsFromImport(ostra_imported_flow_vec& vec);

// The road that archives and HAR files share: the engine's writer or reader
// of one format, the flows' handles in order, the limit as the engine takes
// it, the engine's error released before the caller throws.
using FlowFileExport = bool (*)(const char* path, ostra_flow* const* flows, size_t count, bool limitPresent,
                                uint64_t limit, ostra_error** err);
using FlowFileImport = ostra_imported_flow_vec (*)(const char* path, ostra_error** err);

// The engine's message chain, or `fallback` when it refused without one;
// nothing on success.
std::optional<QString> exportFlowFile(FlowFileExport write, const QString& path,
                                      const std::vector<std::shared_ptr<Flow>>& flows,
                                      std::optional<qint64> maximumBodyBytes, const QString& fallback);

struct FlowFileImportResult {
    std::vector<std::shared_ptr<Flow>> flows;
    std::optional<QString> failure; // the engine's message chain
    bool missingRequest = false;
};
FlowFileImportResult importFlowFile(FlowFileImport read, const QString& path);

} // namespace vardun
