#pragma once

// The values a session search publishes: its state, and the matches of one
// flow. Each publication carries the generation of the search it belongs
// to, so a listener can tell an older search's late word from the newest.

#include "core/flows/FlowSearch.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

class RequestURL;

struct SessionSearchState {
    enum class Kind { searching, completed, failed, idle, cancelled };

    Kind kind = Kind::idle;
    double progress = 0;     // searching: 0 to 1
    int64_t resultCount = 0; // completed: matches, not flows
    QString message;         // failed
    uint64_t generation = 0; // the search that published it; not compared

    static SessionSearchState searching(double progress, uint64_t generation = 0);
    static SessionSearchState completed(int64_t resultCount, uint64_t generation = 0);
    static SessionSearchState failed(QString message, uint64_t generation = 0);
    static SessionSearchState idle(uint64_t generation = 0);
    static SessionSearchState cancelled(uint64_t generation = 0);

    bool isSearching() const { return kind == Kind::searching; }
    bool operator==(const SessionSearchState& other) const;
};

// One flow with matches. The flow itself is not kept: a result outlives
// the flow's deletion from its session.
struct SessionSearchFlowMatches {
    QUuid flow;
    std::shared_ptr<RequestURL> url;
    std::vector<FlowScopeMatches> matches;
    // The URL's origin as the search read it, so the results can be
    // grouped anywhere; empty: ask the URL.
    QString origin;

    int64_t matchCount() const;
    // The match at `index`, counted across the scope entries in order.
    std::optional<std::pair<FlowSearchScope, FlowSearchMatch>> match(int64_t index) const;
};

using SessionSearchFlowMatchesList = std::vector<SessionSearchFlowMatches>;
struct SessionSearchHostGroup;

// One search's results; shared, since a million matches are not copied to
// every listener.
struct SessionSearchResults {
    uint64_t generation = 0;
    std::shared_ptr<const SessionSearchFlowMatchesList> flows;
    // The flows grouped by origin, made with them off the main thread
    // (pointing into `flows`); none for an empty list.
    std::shared_ptr<const std::vector<SessionSearchHostGroup>> groups;

    const SessionSearchFlowMatchesList& list() const;
    bool isEmpty() const { return list().empty(); }
};

} // namespace vardun
