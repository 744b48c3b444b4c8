#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace vardun {

class Flow;
class Session;

// The session manager's index of captured flows: each admitted flow by its
// id, with the session it was admitted to. Sessions remove their entries
// when they let flows go, and all of them when they go: the index holds
// plain pointers (a million entries of two references each would cost
// 16 MB more). Main thread only.
class SessionFlowIndex {
public:
    struct Entry {
        std::shared_ptr<Session> session;
        std::shared_ptr<Flow> flow;
    };

    // A copy: what the caller does with it may change the index.
    std::optional<Entry> find(const QUuid& flowID) const;
    void insert(const QUuid& flowID, Session& session, Flow& flow) { entries_.insert(flowID, {&session, &flow}); }
    void remove(const QSet<QUuid>& flowIDs)
    {
        for (const auto& id : flowIDs)
            entries_.remove(id);
    }
    // Every entry of `session`.
    void removeAll(const Session& session)
    {
        entries_.removeIf([&](const auto& item) { return item.value().session == &session; });
    }
    qsizetype size() const { return entries_.size(); }
    // Whether the next insertions would rehash a large table at once (tens
    // of milliseconds at half a million flows), and growing it ahead of
    // them, in a turn of the loop of its own rather than inside a delivery.
    bool growsSoon() const
    {
        constexpr qsizetype kGrownAheadFrom = 1 << 16;
        return entries_.size() >= kGrownAheadFrom && entries_.size() * 8 >= entries_.capacity() * 7;
    }
    void growAhead() { entries_.reserve(entries_.capacity() * 2); }

private:
    struct Kept {
        Session* session;
        Flow* flow;
    };
    QHash<QUuid, Kept> entries_;
};

} // namespace vardun
