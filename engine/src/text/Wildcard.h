#pragma once

#include "ostra.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

// A `*`/`?` pattern matched against whole texts. `*` is any run of
// characters, `?` exactly one UTF-8 character (a byte that is not part of a
// character counts as one); ASCII letters match either case; there is no
// escape character.
//
// The pattern is kept as its runs between stars. The first run must match
// at the start, the last at the end, and each run between is taken at its
// leftmost place: that choice is never worse for the runs after it, so
// nothing is retried. Time: O(text length x longest run), memory: none per
// match.
class Wildcard {
public:
    static constexpr size_t kMaxPatternLength = 4096; // bytes

    // Throws EngineFailure when the pattern is not UTF-8 or too long.
    explicit Wildcard(std::string_view pattern);

    const std::string& pattern() const { return pattern_; }
    bool isMatch(std::string_view text) const;

private:
    struct Run {
        std::vector<char32_t> atoms; // code points (folded) and kAny
        // ASCII letters and signs only, no `?`: matched byte by byte, since
        // an ASCII byte is never part of a longer character.
        bool ascii = true;
        std::string bytes; // the atoms as bytes, when ascii
    };

    std::string pattern_;
    std::vector<Run> runs_; // one more than there are stars
};

} // namespace ostra

struct ostra_wildcard final : ostra::Wildcard {
    using ostra::Wildcard::Wildcard;
};
