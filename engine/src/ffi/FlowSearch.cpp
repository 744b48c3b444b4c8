// C entry points of the flow search.

#include "ffi/Boundary.h"
#include "flow/Flow.h"
#include "ostra.h"
#include "search/FlowSearch.h"

#include <cstring>
#include <memory>

static_assert(sizeof(ostra_search_match) == 32);
static_assert(sizeof(ostra_scope_matches) == 32);

namespace {

void freeElements(ostra_scope_matches* elements, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < elements[i].len; ++j)
            delete[] elements[i].matches[j].context;
        delete[] elements[i].matches;
    }
    delete[] elements;
}

ostra_scope_matches_vec toFfi(const std::vector<ostra::search::ScopeMatches>& found)
{
    ostra_scope_matches_vec vec {nullptr, 0, 0};
    if (found.empty())
        return vec;
    auto* elements = new ostra_scope_matches[found.size()]();
    size_t made = 0;
    try {
        for (; made < found.size(); ++made) {
            const auto& scope = found[made];
            ostra_scope_matches& element = elements[made];
            element.scope = scope.scope;
            element.matches = new ostra_search_match[scope.matches.size()]();
            for (const auto& match : scope.matches) {
                auto* context = new char[match.context.size() ? match.context.size() : 1];
                std::memcpy(context, match.context.data(), match.context.size());
                element.matches[element.len++] = ostra_search_match {context, match.context.size(), match.start,
                                                                     match.end};
            }
            element.cap = element.len;
        }
    } catch (...) {
        freeElements(elements, made + 1);
        throw;
    }
    vec.ptr = elements;
    vec.len = vec.cap = found.size();
    return vec;
}

} // namespace

extern "C" {

ostra_scope_matches_vec ostra_flow_search(const ostra_flow* flow, const ostra_regex* regex,
                                          const ostra_regex* header_name_regex, uint32_t scope, int64_t max_matches,
                                          bool limit_present, uint64_t limit)
{
    const ostra_scope_matches_vec none {nullptr, 0, 0};
    if (!flow || !flow->flow || !regex)
        return none;
    return ostra::guarded(nullptr, none, [&] {
        const ostra::Regex& names = header_name_regex ? *header_name_regex : *regex;
        const std::optional<uint64_t> bodyLimit = limit_present ? std::optional<uint64_t>(limit) : std::nullopt;
        return toFfi(ostra::search::searchFlow(*flow->flow, *regex, names, scope, max_matches, bodyLimit));
    });
}

ostra_scope_matches_vec ostra_flow_search_literal(const ostra_flow* flow, const ostra_literal* text,
                                                  const ostra_literal* header_name_text, uint32_t scope,
                                                  int64_t max_matches, bool limit_present, uint64_t limit)
{
    const ostra_scope_matches_vec none {nullptr, 0, 0};
    if (!flow || !flow->flow || !text)
        return none;
    return ostra::guarded(nullptr, none, [&] {
        const ostra::LiteralText& names = header_name_text ? *header_name_text : *text;
        const std::optional<uint64_t> bodyLimit = limit_present ? std::optional<uint64_t>(limit) : std::nullopt;
        return toFfi(ostra::search::searchFlow(*flow->flow, *text, names, scope, max_matches, bodyLimit));
    });
}

void ostra_scope_matches_vec_free(ostra_scope_matches_vec* vec)
{
    if (!vec)
        return;
    freeElements(vec->ptr, vec->len);
    *vec = {nullptr, 0, 0};
}

} // extern "C"
