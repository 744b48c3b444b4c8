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
// when they let flows go. Main thread only.
class SessionFlowIndex {
public:
    struct Entry {
        std::shared_ptr<Session> session;
        std::shared_ptr<Flow> flow;
    };

    // A copy: what the caller does with it may change the index.
    std::optional<Entry> find(const QUuid& flowID) const
    {
        auto it = entries_.constFind(flowID);
        if (it == entries_.cend())
            return std::nullopt;
        return it.value();
    }
    void insert(const QUuid& flowID, Entry entry) { entries_.insert(flowID, std::move(entry)); }
    void remove(const QSet<QUuid>& flowIDs)
    {
        for (const auto& id : flowIDs)
            entries_.remove(id);
    }
    // Every entry of `session`.
    void removeAll(const Session& session)
    {
        entries_.removeIf([&](const auto& item) { return item.value().session.get() == &session; });
    }
    qsizetype size() const { return entries_.size(); }

private:
    QHash<QUuid, Entry> entries_;
};

} // namespace vardun
