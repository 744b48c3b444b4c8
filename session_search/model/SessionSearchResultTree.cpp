#include "session_search/model/SessionSearchResultTree.h"

#include "core/flows/RequestURL.h"

#include <QHash>

#include <unordered_map>

namespace vardun {

int64_t SessionSearchHostGroup::matchCount() const
{
    int64_t count = 0;
    for (const auto* flow : matchesList)
        count += flow->matchCount();
    return count;
}

std::vector<SessionSearchHostGroup> SessionSearchHostGroup::groups(const SessionSearchFlowMatchesList& results)
{
    std::vector<SessionSearchHostGroup> out;
    std::unordered_map<QString, size_t> indexOfOrigin;
    for (const auto& flow : results) {
        const auto origin = !flow.origin.isEmpty() ? std::optional(flow.origin)
                            : flow.url             ? flow.url->origin()
                                                   : std::nullopt;
        if (!origin)
            continue;
        auto [it, inserted] = indexOfOrigin.try_emplace(*origin, out.size());
        if (inserted)
            out.push_back(SessionSearchHostGroup {QUuid::createUuid(), *origin, {}});
        out[it->second].matchesList.push_back(&flow);
    }
    return out;
}

size_t qHash(const SessionSearchOutlineItem& item, size_t seed)
{
    const auto kind = static_cast<int>(item.kind);
    if (item.kind == SessionSearchOutlineItem::Kind::match)
        return qHashMulti(seed, kind, item.id, item.number);
    return qHashMulti(seed, kind, item.id);
}

std::vector<SessionSearchOutlineItem> sessionSearchMatchItems(const SessionSearchFlowMatches& flow, bool pagedIn)
{
    const int64_t n = flow.matchCount();
    const bool all = pagedIn || n <= kSessionSearchInitialMatchLimit;
    const int64_t shown = all ? n : kSessionSearchInitialMatchLimit;
    std::vector<SessionSearchOutlineItem> items;
    items.reserve(static_cast<size_t>(shown) + (all ? 0 : 1));
    for (int64_t i = 0; i < shown; ++i)
        items.push_back(SessionSearchOutlineItem::match(flow.flow, i));
    if (!all)
        items.push_back(SessionSearchOutlineItem::showMore(flow.flow, n - kSessionSearchInitialMatchLimit));
    return items;
}

std::optional<SessionSearchSelection> sessionSearchSelection(const SessionSearchOutlineItem& item,
                                                             const SessionSearchFlowMatches* flow)
{
    using Kind = SessionSearchOutlineItem::Kind;
    if (!flow || (item.kind != Kind::path && item.kind != Kind::match) || flow->flow != item.id)
        return std::nullopt;
    if (item.kind == Kind::path)
        return SessionSearchSelection {item.id, std::nullopt, std::nullopt};
    auto found = flow->match(item.number);
    if (!found)
        return std::nullopt;
    return SessionSearchSelection {item.id, found->second, found->first};
}

} // namespace vardun
