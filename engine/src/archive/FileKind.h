#pragma once

// What a file of flows is, told by its first bytes rather than its name (a
// file saved or sent without its extension).

#include <cstddef>
#include <string>
#include <string_view>

namespace ostra::archive {

enum class FileKind { other, archive, har };

// The bytes fileKindOf() needs: SQLite's header runs to 100, and a HAR's
// "log" comes after at most a byte order mark and some white space.
inline constexpr size_t kFileKindHeadBytes = 512;

// A session archive: SQLite's header with our application id (big-endian,
// at 68). A HAR file: JSON text (a UTF-8 byte order mark and white space
// allowed before it) whose top-level object's first member is "log", as
// HAR 1.2 writes it. `head`: the file's first kFileKindHeadBytes (all of a
// shorter one).
FileKind fileKindOf(std::string_view head);

// The same for the file at `path`; anything but a regular file is neither.
// Throws EngineFailure naming the file when it cannot be read. Never waits
// on a pipe.
FileKind fileKindOfFile(const std::string& path);

} // namespace ostra::archive
