#pragma once

#include "sessions/SteppedHash.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <chrono>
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
        entries_.removeIf([&](const QUuid&, const Kept& kept) { return kept.session == &session; });
    }
    qsizetype size() const { return entries_.size(); }
    // Whether the table needs a slice of growth (see SteppedHash): the
    // manager gives it one per turn of the loop, never inside a delivery.
    bool needsStep() const { return entries_.needsStep(); }
    bool step(std::chrono::milliseconds budget) { return entries_.step(budget); }

private:
    struct Kept {
        Session* session;
        Flow* flow;
    };
    SteppedHash<QUuid, Kept> entries_;
};

} // namespace vardun
