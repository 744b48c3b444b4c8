#include "session_search/model/SessionSearchTypes.h"

namespace vardun {

SessionSearchState SessionSearchState::searching(double progress, uint64_t generation)
{
    SessionSearchState s;
    s.kind = Kind::searching;
    s.progress = progress;
    s.generation = generation;
    return s;
}

SessionSearchState SessionSearchState::completed(int64_t resultCount, uint64_t generation)
{
    SessionSearchState s;
    s.kind = Kind::completed;
    s.resultCount = resultCount;
    s.generation = generation;
    return s;
}

SessionSearchState SessionSearchState::failed(QString message, uint64_t generation)
{
    SessionSearchState s;
    s.kind = Kind::failed;
    s.message = std::move(message);
    s.generation = generation;
    return s;
}

SessionSearchState SessionSearchState::idle(uint64_t generation)
{
    SessionSearchState s;
    s.generation = generation;
    return s;
}

SessionSearchState SessionSearchState::cancelled(uint64_t generation)
{
    SessionSearchState s;
    s.kind = Kind::cancelled;
    s.generation = generation;
    return s;
}

bool SessionSearchState::operator==(const SessionSearchState& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::searching:
        return progress == other.progress;
    case Kind::completed:
        return resultCount == other.resultCount;
    case Kind::failed:
        return message == other.message;
    case Kind::idle:
    case Kind::cancelled:
        return true;
    }
    return true;
}

int64_t SessionSearchFlowMatches::matchCount() const
{
    int64_t count = 0;
    for (const auto& entry : matches)
        count += static_cast<int64_t>(entry.matches.size());
    return count;
}

std::optional<std::pair<FlowSearchScope, FlowSearchMatch>> SessionSearchFlowMatches::match(int64_t index) const
{
    if (index < 0)
        return std::nullopt;
    for (const auto& entry : matches) {
        const auto size = static_cast<int64_t>(entry.matches.size());
        if (index < size)
            return std::pair {entry.scope, entry.matches[static_cast<size_t>(index)]};
        index -= size;
    }
    return std::nullopt;
}

const SessionSearchFlowMatchesList& SessionSearchResults::list() const
{
    static const SessionSearchFlowMatchesList empty;
    return flows ? *flows : empty;
}

} // namespace vardun
