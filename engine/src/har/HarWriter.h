#pragma once

// HAR 1.2 export: one entry per flow, in the order given, streamed to a
// temporary file beside the target and renamed into place once complete.

#include "flow/Flow.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostra::har {

struct ExportOptions {
    // Bodies larger than this (content-decoded) are left out, their sizes
    // kept. Nothing: every body is written.
    std::optional<uint64_t> maximumBodyBytes;
};

// Throws EngineFailure naming what failed; an existing file at `path` is
// left as it was then.
void exportFile(const std::string& path, const std::vector<std::shared_ptr<flow::Flow>>& flows,
                const ExportOptions& options);

// A message's head as HAR's "headersSize" counts it: the HTTP/1 head,
// start line and blank line included, whatever the version it came in.
int64_t headersSize(const http::Message& message);

// The document written to an open stream (no atomic replacement). Throws
// EngineFailure when a write fails.
void writeHar(std::FILE* out, const std::vector<std::shared_ptr<flow::Flow>>& flows, const ExportOptions& options);

} // namespace ostra::har
