#pragma once

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;
class Session;

// The session manager's index of captured flows: each admitted flow by its
// id, with the session it was admitted to. It keeps no table of its own:
// the sessions that were given flows (a live session; never an opened
// archive or an import) are asked in turn, each through its own table of
// flows by id, which follows every removal, trim and clear. A table of a
// million ids beside the sessions' own would cost about 37 bytes a flow.
// Main thread only.
class SessionFlowIndex {
public:
    struct Entry {
        std::shared_ptr<Session> session;
        std::shared_ptr<Flow> flow;
    };

    // A copy: what the caller does with it may change the index.
    std::optional<Entry> find(const QUuid& flowID) const;
    // The same without taking a reference on either: valid while nothing is
    // removed from the session and it stays indexed (see isIndexed()).
    struct Found {
        Session* session = nullptr; // Not owned.
        Flow* flow = nullptr;       // Not owned.
    };
    Found lookUp(const QUuid& flowID) const;
    // Whether find() asks `session`.
    static bool isIndexed(const Session& session);
    // The flow is then found in `session` (which the caller appends it to).
    void insert(const QUuid& flowID, Session& session, Flow& flow);
    // Forgets `session` (when it goes or is cleared).
    void removeAll(Session& session);
    // The flows of the indexed sessions.
    qsizetype size() const;
    // The sessions asked by find().
    qsizetype indexedSessionCount() const { return static_cast<qsizetype>(sessions_.size()); }

private:
    std::vector<Session*> sessions_;
};

} // namespace vardun
