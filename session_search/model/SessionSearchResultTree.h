#pragma once

// The results of a session search arranged for the result outline: flows
// grouped by origin, the outline's nodes and their identity, and what an
// activated row hands on.

#include "session_search/model/SessionSearchTypes.h"

#include <QSet>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

struct SessionSearchHostGroup {
    QUuid id; // new with every grouping
    QString host;
    std::vector<const SessionSearchFlowMatches*> matchesList; // into the results, which outlive the groups

    int64_t matchCount() const;

    // In order of each origin's first flow; results without an origin are
    // dropped.
    static std::vector<SessionSearchHostGroup> groups(const SessionSearchFlowMatchesList& results);
};

// A node of the result outline. Identity: host by group id, path by flow,
// match by flow and index, show-more by flow alone.
struct SessionSearchOutlineItem {
    enum class Kind { host, path, match, showMore };

    Kind kind = Kind::host;
    QUuid id;           // host: the group's id; the others: the flow
    int64_t number = 0; // match: its index; show-more: the matches left

    static SessionSearchOutlineItem host(const SessionSearchHostGroup& group) { return {Kind::host, group.id, 0}; }
    static SessionSearchOutlineItem path(const QUuid& flow) { return {Kind::path, flow, 0}; }
    static SessionSearchOutlineItem match(const QUuid& flow, int64_t index) { return {Kind::match, flow, index}; }
    static SessionSearchOutlineItem showMore(const QUuid& flow, int64_t remaining)
    {
        return {Kind::showMore, flow, remaining};
    }

    bool operator==(const SessionSearchOutlineItem& other) const
    {
        return kind == other.kind && id == other.id && (kind != Kind::match || number == other.number);
    }
};

size_t qHash(const SessionSearchOutlineItem& item, size_t seed = 0);

// What the user activated: a whole flow, or one match and its scope.
struct SessionSearchSelection {
    QUuid flowID;
    std::optional<FlowSearchMatch> match;
    std::optional<FlowSearchScope> scope;
};

enum class SessionSearchActivationDestination { session, newWindow };

// The match rows a flow shows until the rest are paged in.
inline constexpr int64_t kSessionSearchInitialMatchLimit = 10;

// The children of a flow's node: every match when it is paged in or has
// at most the limit, else the first ten and a show-more node.
std::vector<SessionSearchOutlineItem> sessionSearchMatchItems(const SessionSearchFlowMatches& flow, bool pagedIn);

// The selection of a path or match node of `flow`; none for the others and
// for an index not among the flow's matches.
std::optional<SessionSearchSelection> sessionSearchSelection(const SessionSearchOutlineItem& item,
                                                             const SessionSearchFlowMatches* flow);

} // namespace vardun
