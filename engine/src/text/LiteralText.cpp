#include "text/LiteralText.h"

#include "ffi/Boundary.h"
#include "text/CaseFolding.h"
#include "text/Utf8.h"

namespace ostra {

namespace {

// Stands for a byte that is not UTF-8: equal to no code point of a needle.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

struct Step {
    char32_t codePoint;
    size_t length;
};

Step step(std::string_view text, size_t at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return {byte, 1};
    const Utf8Step s = utf8Step(text, at);
    return {s.valid ? s.codePoint : kNoCodePoint, s.length};
}

// `count` code points on from `at`.
size_t advance(std::string_view text, size_t at, size_t count)
{
    for (; count > 0 && at < text.size(); --count)
        at += step(text, at).length;
    return at;
}

// `count` code points back from `at` (a byte that is not UTF-8 counts as
// one); nothing when the text has fewer.
std::optional<size_t> retreat(std::string_view text, size_t at, size_t count)
{
    for (; count > 0; --count) {
        if (at == 0)
            return std::nullopt;
        size_t lead = at - 1;
        // At most three continuation bytes before a lead byte.
        while (lead > 0 && at - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
            --lead;
        at = step(text, lead).length == at - lead ? lead : at - 1;
    }
    return at;
}

// PCRE2's \b at `at`, and nowhere else.
bool isWordBoundary(std::string_view text, size_t at, bool validUtf8)
{
    static const Regex boundary("\\G\\b", Regex::defaultConfig());
    return boundary.findFrom(text, at, validUtf8).has_value();
}

} // namespace

LiteralText::LiteralText(std::string_view text, Options options, size_t longestCompiled) : options_(options)
{
    if (!isValidUtf8(text))
        throw EngineFailure("the text to find is not UTF-8");
    for (size_t at = 0; at < text.size(); at += step(text, at).length)
        ++codePoints_;
    if (text.size() <= longestCompiled) {
        ostra_regex_config config = Regex::defaultConfig();
        config.case_insensitive = options.caseInsensitive ? 1 : 0;
        const std::string escaped = Regex::escape(text);
        regex_ = std::make_unique<Regex>(options.wholeWord ? "\\b" + escaped + "\\b" : escaped, config);
        return;
    }
    for (size_t at = 0; at < text.size();) {
        const Step s = step(text, at);
        needle_ += options.caseInsensitive ? simpleCaseFold(s.codePoint) : s.codePoint;
        at += s.length;
    }
    // border_[q]: the longest proper prefix of the first q code points that
    // is also their suffix.
    border_.assign(needle_.size() + 1, 0);
    for (size_t q = 2, k = 0; q <= needle_.size(); ++q) {
        while (k > 0 && needle_[k] != needle_[q - 1])
            k = border_[k];
        if (needle_[k] == needle_[q - 1])
            ++k;
        border_[q] = static_cast<uint32_t>(k);
    }
    auto addLead = [this](char32_t c) {
        std::string bytes;
        appendCodePoint(c, bytes);
        leads_[static_cast<unsigned char>(bytes[0])] = true;
    };
    if (options.caseInsensitive)
        forEachCaseVariant(needle_[0], addLead);
    else
        addLead(needle_[0]);
}

LiteralText::~LiteralText() = default;

std::optional<std::pair<size_t, size_t>> LiteralText::findFrom(std::string_view text, size_t offset,
                                                               bool validUtf8) const
{
    if (offset > text.size())
        return std::nullopt;
    if (regex_)
        return regex_->findFrom(text, offset, validUtf8);
    return findByAutomaton(text, offset, validUtf8);
}

bool LiteralText::matches(std::string_view text, Anchor anchor, bool validUtf8) const
{
    switch (anchor) {
    case Anchor::anywhere:
        return findFrom(text, 0, validUtf8).has_value();
    case Anchor::start:
        return matchesAt(text, 0, false, validUtf8);
    case Anchor::whole:
        return matchesAt(text, 0, true, validUtf8);
    case Anchor::end: {
        const std::optional<size_t> from = retreat(text, text.size(), codePoints_);
        return from && matchesAt(text, *from, true, validUtf8);
    }
    }
    return false;
}

bool LiteralText::matchesAt(std::string_view text, size_t offset, bool requiredEnd, bool validUtf8) const
{
    // Every match has the text's number of code points (a letter folds to
    // one letter), so only those after `offset` are searched.
    size_t end = offset;
    size_t counted = 0;
    for (; counted < codePoints_ && end < text.size(); ++counted)
        end += step(text, end).length;
    if (counted < codePoints_ || (requiredEnd && end != text.size()))
        return false;
    // Cut there, a search that fails stops at once; whole words need the
    // character after the match too.
    const auto hit = findFrom(options_.wholeWord ? text : text.substr(0, end), offset, validUtf8);
    return hit && hit->first == offset && hit->second == end;
}

std::optional<std::pair<size_t, size_t>> LiteralText::findByAutomaton(std::string_view text, size_t offset,
                                                                      bool validUtf8) const
{
    const size_t m = needle_.size();
    size_t q = 0;          // code points of the needle matched
    size_t start = offset; // where they begin
    size_t at = offset;
    // After a mismatch or a match refused, the partial match that is left
    // begins further on: `start` only moves forward, so the text is walked
    // at most twice.
    auto fallBack = [&](size_t to) {
        start = to == 0 ? at : advance(text, start, q - to);
        q = to;
    };
    while (at < text.size()) {
        if (q == 0) {
            while (at < text.size() && !leads_[static_cast<unsigned char>(text[at])])
                ++at;
            if (at == text.size())
                break;
            start = at;
        }
        const Step s = step(text, at);
        const char32_t c = options_.caseInsensitive && s.codePoint != kNoCodePoint ? simpleCaseFold(s.codePoint)
                                                                                   : s.codePoint;
        while (q > 0 && needle_[q] != c)
            fallBack(border_[q]);
        if (needle_[q] == c)
            ++q;
        at += s.length;
        if (q < m)
            continue;
        if (!options_.wholeWord || (isWordBoundary(text, start, validUtf8) && isWordBoundary(text, at, validUtf8)))
            return std::make_pair(start, at);
        fallBack(border_[m]);
    }
    return std::nullopt;
}

} // namespace ostra
