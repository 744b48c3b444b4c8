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
// 16 MB more). A session's entries are ids of its own flows, so its
// removal looks those up, never the whole index, and a session never
// indexed (an opened archive, an import) looks up nothing. Main thread only.
class SessionFlowIndex {
public:
    struct Entry {
        std::shared_ptr<Session> session;
        std::shared_ptr<Flow> flow;
    };

    // A copy: what the caller does with it may change the index.
    std::optional<Entry> find(const QUuid& flowID) const;
    // Marks `session` as indexed.
    void insert(const QUuid& flowID, Session& session, Flow& flow);
    void remove(const QSet<QUuid>& flowIDs)
    {
        for (const auto& id : flowIDs)
            entries_.remove(id);
    }
    // Every entry of `session` (for each of its flows, the entry of that id
    // when it is this session's); the session counts as not indexed again.
    void removeAll(Session& session);
    qsizetype size() const { return entries_.size(); }
    // How many entries the last removeAll() looked up.
    qsizetype lastRemovalLookups() const { return lastRemovalLookups_; }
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
    qsizetype lastRemovalLookups_ = 0;
};

} // namespace vardun
