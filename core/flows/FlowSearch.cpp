#include "core/flows/FlowSearch.h"

#include "ostra.h"

#include <algorithm>
#include <utility>

namespace vardun {

const FlowSearchScope FlowSearchScope::url {1};
const FlowSearchScope FlowSearchScope::requestHeader {2};
const FlowSearchScope FlowSearchScope::requestBody {4};
const FlowSearchScope FlowSearchScope::responseHeader {8};
const FlowSearchScope FlowSearchScope::responseBody {16};
const FlowSearchScope FlowSearchScope::webSocket {32};
const FlowSearchScope FlowSearchScope::all {63};

int64_t maximumSearchBodyBytes()
{
    static const int64_t limit = static_cast<int64_t>(ostra_msg_body_string_soft_limit_bytes());
    return limit;
}

namespace {

// The body limit as the engine takes it.
std::pair<bool, uint64_t> bodyLimit(std::optional<int64_t> maxBodyBytes)
{
    if (!maxBodyBytes)
        return {false, 0};
    return {true, static_cast<uint64_t>(std::min(std::max<int64_t>(*maxBodyBytes, 0), maximumSearchBodyBytes()))};
}

// The engine's matches, its vector freed.
std::vector<FlowScopeMatches> takeMatches(ostra_scope_matches_vec found)
{
    std::vector<FlowScopeMatches> out;
    out.reserve(found.len);
    for (size_t i = 0; i < found.len; ++i) {
        const ostra_scope_matches& element = found.ptr[i];
        FlowScopeMatches matches {FlowSearchScope(element.scope), {}};
        matches.matches.reserve(element.len);
        for (size_t j = 0; j < element.len; ++j) {
            const ostra_search_match& m = element.matches[j];
            matches.matches.push_back(
                FlowSearchMatch {QString::fromUtf8(m.context, static_cast<qsizetype>(m.context_len)), m.start, m.end});
        }
        out.push_back(std::move(matches));
    }
    ostra_scope_matches_vec_free(&found);
    return out;
}

} // namespace

std::vector<FlowScopeMatches> searchFlow(ostra_flow* flow, const EngineRegex& regex, const EngineRegex& headerNameRegex,
                                         FlowSearchScope scope, int64_t maxMatches, std::optional<int64_t> maxBodyBytes)
{
    const auto [limitPresent, limit] = bodyLimit(maxBodyBytes);
    return takeMatches(ostra_flow_search(flow, regex.rawValue(), headerNameRegex.rawValue(), scope.rawValue(),
                                         maxMatches, limitPresent, limit));
}

std::vector<FlowScopeMatches> searchFlow(ostra_flow* flow, const EngineLiteral& text,
                                         const EngineLiteral& headerNameText, FlowSearchScope scope, int64_t maxMatches,
                                         std::optional<int64_t> maxBodyBytes)
{
    const auto [limitPresent, limit] = bodyLimit(maxBodyBytes);
    return takeMatches(ostra_flow_search_literal(flow, text.rawValue(), headerNameText.rawValue(), scope.rawValue(),
                                                 maxMatches, limitPresent, limit));
}

} // namespace vardun
