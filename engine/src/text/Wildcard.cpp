#include "text/Wildcard.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"

namespace ostra {

namespace {

constexpr char32_t kAny = 0xFFFFFFFF;
// Bytes that are not part of a UTF-8 character decode above the code point
// range, so that they equal only themselves and never a pattern character.
constexpr char32_t kInvalidByteBase = 0x110000;

struct Decoded {
    char32_t cp;
    size_t length;
    bool valid;
};

// One character at `pos` (< text.size()): a well-formed UTF-8 sequence,
// else the single byte.
Decoded decodeAt(std::string_view text, size_t pos)
{
    const Utf8Step step = utf8Step(text, pos);
    if (step.valid)
        return {step.codePoint, step.length, true};
    return {kInvalidByteBase + static_cast<unsigned char>(text[pos]), 1, false};
}

// Where `run` ends when it matches `text` at `pos`, if it does.
template <class Run>
std::optional<size_t> matchRunAt(const Run& run, std::string_view text, size_t pos)
{
    for (const char32_t atom : run) {
        if (pos >= text.size())
            return std::nullopt;
        const Decoded d = decodeAt(text, pos);
        if (atom != kAny && atom != asciiLower(d.cp))
            return std::nullopt;
        pos += d.length;
    }
    return pos;
}

} // namespace

Wildcard::Wildcard(std::string_view pattern) : pattern_(pattern)
{
    if (pattern.size() > kMaxPatternLength)
        throw EngineFailure("wildcard pattern is longer than " + std::to_string(kMaxPatternLength) + " bytes");
    runs_.emplace_back();
    size_t pos = 0;
    while (pos < pattern.size()) {
        const Decoded d = decodeAt(pattern, pos);
        if (!d.valid)
            throw EngineFailure("wildcard pattern is not valid UTF-8 at offset " + std::to_string(pos));
        if (d.cp == '*')
            runs_.emplace_back();
        else
            runs_.back().push_back(d.cp == '?' ? kAny : asciiLower(d.cp));
        pos += d.length;
    }
}

bool Wildcard::isMatch(std::string_view text) const
{
    std::optional<size_t> end = matchRunAt(runs_.front(), text, 0);
    if (!end)
        return false;
    if (runs_.size() == 1)
        return *end == text.size();

    size_t pos = *end;
    for (size_t k = 1; k + 1 < runs_.size(); ++k) {
        // Leftmost place at or after pos, stepping by whole characters.
        for (;;) {
            end = matchRunAt(runs_[k], text, pos);
            if (end || pos >= text.size())
                break;
            pos += decodeAt(text, pos).length;
        }
        if (!end)
            return false;
        pos = *end;
    }

    // The last run covers exactly the last characters of the text.
    const Run& last = runs_.back();
    size_t count = 0;
    for (size_t p = pos; p < text.size(); p += decodeAt(text, p).length)
        ++count;
    if (count < last.size())
        return false;
    for (size_t skip = count - last.size(); skip > 0; --skip)
        pos += decodeAt(text, pos).length;
    end = matchRunAt(last, text, pos);
    return end && *end == text.size();
}

} // namespace ostra
