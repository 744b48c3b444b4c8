#pragma once

#include <QString>

namespace vardun {

// What a file of flows holds, told by its first bytes whatever its name: a
// session archive, a HAR file, or neither.
enum class FlowFileKind { other, sessionArchive, har };

// Synchronous, on the caller's thread. Throws ArchiveError with the engine's
// reason when the file cannot be read (missing, a folder, no permission).
FlowFileKind flowFileKind(const QString& path);

} // namespace vardun
