#pragma once

// Text searched for as it is written, none of it syntax, of any length. A
// short text is matched by PCRE2 from its escaped pattern, whose search for
// a first character is the fastest there is; a longer one (PCRE2 cannot
// compile a pattern past a few dozen kilobytes) by a KMP automaton over
// code points, in time linear in the text whatever the needle. Both match
// the same: code points equal, or equal once folded by Unicode's simple
// case folding, and word boundaries as PCRE2's \b decides them.

#include "ostra.h"
#include "text/Regex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostra {

class LiteralText {
public:
    struct Options {
        bool caseInsensitive = false;
        bool wholeWord = false; // a word boundary before and after the match
    };
    // Where a match must lie: anywhere, from the text's start, up to its
    // end, or over all of it.
    enum class Anchor { anywhere, start, end, whole };
    // Texts up to this many bytes are matched by PCRE2.
    static constexpr size_t kLongestCompiledBytes = 256;

    // Throws EngineFailure when `text` is not UTF-8. `longestCompiled`
    // moves the line between the two ways of matching (for the tests).
    LiteralText(std::string_view text, Options options, size_t longestCompiled = kLongestCompiledBytes);
    ~LiteralText();
    LiteralText(const LiteralText&) = delete;
    LiteralText& operator=(const LiteralText&) = delete;

    // The first match at or after byte `offset`, as byte offsets; earlier
    // bytes still count for the word boundary. `validUtf8`: the caller
    // checked the text. Any thread.
    std::optional<std::pair<size_t, size_t>> findFrom(std::string_view text, size_t offset,
                                                      bool validUtf8 = false) const;
    // Whether the text holds a match where `anchor` says. An anchored match
    // reads only as many code points as the text to find has.
    bool matches(std::string_view text, Anchor anchor, bool validUtf8 = false) const;

private:
    // Whether a match begins at byte `offset`.
    bool matchesAt(std::string_view text, size_t offset, bool requiredEnd, bool validUtf8) const;

    std::optional<std::pair<size_t, size_t>> findByAutomaton(std::string_view text, size_t offset,
                                                             bool validUtf8) const;

    Options options_;
    size_t codePoints_ = 0;        // of the text to find; a match has as many
    std::unique_ptr<Regex> regex_; // a short text's
    // A long text's: its code points (folded when case does not count), the
    // length of the longest proper border of each prefix, and the bytes
    // that can begin its first code point.
    std::u32string needle_;
    std::vector<uint32_t> border_;
    std::array<bool, 256> leads_ {};
};

} // namespace ostra

struct ostra_literal final : ostra::LiteralText {
    using ostra::LiteralText::LiteralText;
};
