#include "text/Wildcard.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"

#include <algorithm>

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

// Where an ASCII run ends when it matches `text` at `pos`, if it does.
std::optional<size_t> asciiRunAt(std::string_view run, std::string_view text, size_t pos)
{
    if (text.size() - pos < run.size())
        return std::nullopt;
    for (size_t i = 0; i < run.size(); ++i) {
        if (asciiLower(text[pos + i]) != run[i])
            return std::nullopt;
    }
    return pos + run.size();
}

// Where a non-empty ASCII run first matches at or after `pos`: its first
// byte (in either case) is found with memchr, the rest compared there.
size_t findAsciiRun(std::string_view run, std::string_view text, size_t pos)
{
    const char first = run.front();
    const char upper = asciiUpper(first);
    while (pos < text.size()) {
        size_t next = text.find(first, pos);
        if (upper != first)
            next = std::min(next, text.find(upper, pos));
        if (next == std::string_view::npos)
            return next;
        if (asciiRunAt(run, text, next))
            return next;
        pos = next + 1;
    }
    return std::string_view::npos;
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
        if (d.cp == '*') {
            runs_.emplace_back();
        } else {
            Run& run = runs_.back();
            const char32_t atom = d.cp == '?' ? kAny : asciiLower(d.cp);
            run.atoms.push_back(atom);
            run.ascii = run.ascii && atom < 0x80;
            if (run.ascii)
                run.bytes.push_back(static_cast<char>(atom));
        }
        pos += d.length;
    }
    for (Run& run : runs_) {
        if (!run.ascii)
            run.bytes.clear();
    }
}

bool Wildcard::isMatch(std::string_view text) const
{
    const Run& head = runs_.front();
    std::optional<size_t> end = head.ascii ? asciiRunAt(head.bytes, text, 0) : matchRunAt(head.atoms, text, 0);
    if (!end)
        return false;
    if (runs_.size() == 1)
        return *end == text.size();

    size_t pos = *end;
    for (size_t k = 1; k + 1 < runs_.size(); ++k) {
        const Run& run = runs_[k];
        // Leftmost place at or after pos. An ASCII run can only start on an
        // ASCII byte, which is a character of its own, so bytes do; others
        // step by whole characters.
        if (run.ascii && !run.bytes.empty()) {
            pos = findAsciiRun(run.bytes, text, pos);
            end = pos == std::string_view::npos ? std::nullopt : std::optional(pos + run.bytes.size());
        } else {
            for (;;) {
                end = matchRunAt(run.atoms, text, pos);
                if (end || pos >= text.size())
                    break;
                pos += decodeAt(text, pos).length;
            }
        }
        if (!end)
            return false;
        pos = *end;
    }

    // The last run covers exactly the last characters of the text; an ASCII
    // run its last bytes.
    const Run& last = runs_.back();
    if (last.ascii)
        return text.size() - pos >= last.bytes.size()
               && asciiRunAt(last.bytes, text, text.size() - last.bytes.size()).has_value();
    size_t count = 0;
    for (size_t p = pos; p < text.size(); p += decodeAt(text, p).length)
        ++count;
    if (count < last.atoms.size())
        return false;
    for (size_t skip = count - last.atoms.size(); skip > 0; --skip)
        pos += decodeAt(text, pos).length;
    end = matchRunAt(last.atoms, text, pos);
    return end && *end == text.size();
}

} // namespace ostra
