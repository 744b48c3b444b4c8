#pragma once

#include "ostra.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct pcre2_real_code_8;

namespace ostra {

// A compiled PCRE2 expression. The compiled code is read-only after
// construction, so one Regex may be matched from several threads at once;
// each thread keeps its own match state.
//
// Matching is bounded: a match that needs more than the limits below counts
// as no match.
class Regex {
public:
    static constexpr size_t kMaxPatternLength = 256 * 1024; // bytes
    static constexpr uint32_t kMatchLimit = 1'000'000;      // backtracking steps per call
    static constexpr uint32_t kHeapLimitKiB = 64 * 1024;    // interpreter backtracking memory
    static constexpr size_t kJitStackStart = 32 * 1024;     // per thread
    static constexpr size_t kJitStackMax = 4 * 1024 * 1024; // per thread

    // Throws EngineFailure with PCRE2's message when the pattern is refused.
    Regex(std::string_view pattern, const ostra_regex_config& config);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the pattern compiles, throwing as the constructor does, without
    // preparing it for matching (the JIT compiler costs most of a compile):
    // for checking patterns that are compiled again where they are used.
    static void check(std::string_view pattern, const ostra_regex_config& config);

    static ostra_regex_config defaultConfig();
    // A pattern matching exactly `literal` under every configuration.
    static std::string escape(std::string_view literal);

    const std::string& pattern() const { return pattern_; }
    const ostra_regex_config& config() const { return config_; }

    bool isMatch(std::string_view text) const;
    // The first match (a view into `text`); nothing when there is none.
    std::optional<std::string_view> find(std::string_view text) const;
    // The first match at or after byte `offset`, as byte offsets; earlier
    // bytes still count for look-behind and \b. `validUtf8`: the caller
    // checked the text (only meaningful in Unicode mode).
    std::optional<std::pair<size_t, size_t>> findFrom(std::string_view text, size_t offset,
                                                      bool validUtf8 = false) const;
    // Group `index` of the first match; nothing when there is no match, no
    // such group, or the group did not take part.
    std::optional<std::string_view> capture(std::string_view text, size_t index) const;
    // Every match replaced by `replacement`, in which $1, ${1}, ${name} and
    // $$ stand for groups and a dollar sign (PCRE2's substitution syntax).
    // Nothing when a match hits the limits, the replacement is malformed or
    // the result would be longer than `maxResult` bytes: a caller that edits
    // then leaves the text as it was.
    std::optional<std::string> replaceAll(std::string_view text, std::string_view replacement, size_t maxResult) const;

private:
    std::string pattern_;
    ostra_regex_config config_;
    pcre2_real_code_8* code_ = nullptr; // Owned.
    uint32_t captureCount_ = 0;
    bool jit_ = false;
};

} // namespace ostra

struct ostra_regex final : ostra::Regex {
    using ostra::Regex::Regex;
};
