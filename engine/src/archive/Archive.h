#pragma once

// Session archives ("vardun" files): flows written to and read from an
// SQLite database (the schema: ArchiveFormat.h, docs/engine.md).

#include "flow/Flow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostra::archive {

// Writes the flows, in order, to `path`: into a new file beside it, renamed
// over it only once complete and synced, so a failure leaves an existing file
// as it was. Bodies with more recorded bytes than `bodyLimit` are left out
// and count as not recorded. A null flow fails the export. Throws
// EngineFailure with a text for the user.
void exportArchive(const std::string& path, const std::vector<const flow::Flow*>& flows,
                   std::optional<uint64_t> bodyLimit);

// The flows of an archive, in their stored order, restored with their
// recorded times. Throws EngineFailure naming what is wrong with the file.
std::vector<std::shared_ptr<flow::Flow>> importArchive(const std::string& path);

// The flows as CSV text (RFC 4180: one header row, CRLF line ends, UTF-8).
std::string exportCsv(const std::vector<const flow::Flow*>& flows);

} // namespace ostra::archive
