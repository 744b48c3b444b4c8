#pragma once

// The rule documents the rules window has open for the displayed profile,
// found again by item id and by file identity, and kept in step with the
// disk: each new profile snapshot is reconciled with them. A file moved or
// renamed elsewhere is followed by its identity; a clean document whose file
// changed is read again, an edited one is flagged as a conflict; one whose
// file is gone is flagged as missing and, when clean, closed. Edits are
// never dropped by a reconcile. Reads files only through the profile store;
// writes nothing. Main thread only.

#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "rules/RulesProfileStore.h"
#include "rules_window/model/RuleDocument.h"
#include "rules_window/model/RulesItems.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace vardun {

class RuleDocumentSessionStore {
public:
    RuleDocumentSessionStore();
    RuleDocumentSessionStore(const RuleDocumentSessionStore&) = delete;
    RuleDocumentSessionStore& operator=(const RuleDocumentSessionStore&) = delete;

    // The open document of the snapshot's file (by identity, then by item
    // id), brought up to the snapshot's place; else a new one read from the
    // file. Throws RulesError::documentNotFound for a file that is not
    // present, and the profile store's read errors; nothing opens then.
    RuleDocumentPtr document(const RulesDocumentSnapshot& snapshot, const RulesProfileStore& profileStore);
    // Forgets them; answers their editor model ids, in the given order.
    QStringList removeDocuments(const std::vector<RuleDocumentPtr>& documents);
    // The documents of these items and of every rule of these rule sets.
    std::vector<RuleDocumentPtr> documents(const QSet<RulesOutlineItemID>& ids, const QSet<QString>& ruleSets) const;
    // With unsaved changes, by file path.
    std::vector<RuleDocumentPtr> dirtyDocuments() const;
    // Every document, in the order they were opened.
    const std::vector<RuleDocumentPtr>& allDocuments() const { return documents_; }
    bool contains(const RuleDocument* document) const;
    // Answers the editor model ids of the documents it closed.
    QStringList reconcile(const std::vector<RulesDocumentSnapshot>& snapshots, const RulesProfileStore& profileStore);

    RuleDocumentPtr documentForItem(const RulesOutlineItemID& id) const { return documentsByItemID_.value(id); }
    RuleDocumentPtr documentForIdentity(const RuleFileIdentity& identity) const;

    // Each document each time it changes, inside the change.
    Publisher<RuleDocumentPtr> changes() const { return shared_->changes.publisher(); }

private:
    struct IdentityLess {
        bool operator()(const RuleFileIdentity& a, const RuleFileIdentity& b) const
        {
            return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
        }
    };
    struct Shared {
        PassthroughSubject<RuleDocumentPtr> changes;
    };

    void reindex(const RuleDocumentPtr& document, const RulesDocumentSnapshot& snapshot);
    void refresh(const RuleDocumentPtr& document, const RulesDocumentSnapshot& snapshot,
                 const RulesProfileStore& profileStore);

    // Documents hold it weakly through their change callbacks.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<RuleDocumentPtr> documents_;
    QHash<RulesOutlineItemID, RuleDocumentPtr> documentsByItemID_;
    std::map<RuleFileIdentity, RuleDocumentPtr, IdentityLess> documentsByFileIdentity_;
};

} // namespace vardun
