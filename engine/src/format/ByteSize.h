#pragma once

// Byte counts as short texts for tables and summaries.

#include <cstdint>
#include <string>

namespace ostra {

enum class ByteUnit { binary, decimal };

// How a figure from 10 on is written: whole for a table's column ("17 MB"),
// or to the tenth where a limit must not read as the rounded size of what
// it cut ("16.8 MB", not "17 MB").
enum class ByteFigure { rounded, tenths };

// Below one unit step, the count in bytes ("0 bytes", "1 byte", "999
// bytes"). Above it, the largest unit not above the count (KB, MB, GB, TB,
// PB, EB by 1000; KiB ... EiB by 1024) with one decimal while the figure is
// below 10 ("1.5 KB"), none from 10 on ("15 KB"); halves round up, and a
// figure that rounds up to a whole step moves to the next unit ("1 MB",
// never "1000 KB"). A trailing ".0" is dropped. With ByteFigure::tenths a
// figure keeps one decimal whatever its size ("16.8 MB", "100 MB").
std::string formatByteSize(uint64_t count, ByteUnit unit, ByteFigure figure = ByteFigure::rounded);

} // namespace ostra
