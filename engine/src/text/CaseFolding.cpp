#include "text/CaseFolding.h"

#include <algorithm>
#include <iterator>

namespace ostra {

namespace {

struct Folding {
    char32_t from;
    char32_t to;
};

constexpr Folding kFoldings[] = {
#include "text/CaseFoldingTable.inc"
};

static_assert(std::is_sorted(std::begin(kFoldings), std::end(kFoldings),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }));

} // namespace

char32_t simpleCaseFold(char32_t codePoint)
{
    if (codePoint < 0x80)
        return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 0x20 : codePoint;
    const auto* at = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), codePoint,
                                      [](const Folding& f, char32_t c) { return f.from < c; });
    return at != std::end(kFoldings) && at->from == codePoint ? at->to : codePoint;
}

void forEachCaseVariant(char32_t folded, const std::function<void(char32_t)>& f)
{
    bool self = simpleCaseFold(folded) == folded;
    for (const Folding& folding : kFoldings) {
        if (self && folding.from > folded) {
            f(folded);
            self = false;
        }
        if (folding.to == folded)
            f(folding.from);
    }
    if (self)
        f(folded);
}

} // namespace ostra
