#include "rules_window/model/RuleDocumentSessionStore.h"

#include "foundation/alerts/ErrorDescription.h"
#include "rules/RulesError.h"

#include <algorithm>
#include <set>

namespace vardun {

namespace {

std::optional<RuleFileIdentity> identityOf(const RulesDocumentSnapshot& snapshot)
{
    return snapshot.revision ? snapshot.revision->fileIdentity : std::nullopt;
}

} // namespace

RuleDocumentSessionStore::RuleDocumentSessionStore() = default;

bool RuleDocumentSessionStore::contains(const RuleDocument* document) const
{
    return std::any_of(documents_.begin(), documents_.end(),
                       [document](const RuleDocumentPtr& open) { return open.get() == document; });
}

RuleDocumentPtr RuleDocumentSessionStore::documentForIdentity(const RuleFileIdentity& identity) const
{
    const auto found = documentsByFileIdentity_.find(identity);
    return found == documentsByFileIdentity_.end() ? nullptr : found->second;
}

void RuleDocumentSessionStore::reindex(const RuleDocumentPtr& document, const RulesDocumentSnapshot& snapshot)
{
    if (documentsByItemID_.value(document->itemID) == document)
        documentsByItemID_.remove(document->itemID);
    if (document->fileIdentity) {
        const auto found = documentsByFileIdentity_.find(*document->fileIdentity);
        if (found != documentsByFileIdentity_.end() && found->second == document)
            documentsByFileIdentity_.erase(found);
    }
    document->updateLocation(snapshot);
    documentsByItemID_.insert(snapshot.id, document);
    if (auto identity = identityOf(snapshot))
        documentsByFileIdentity_[*identity] = document;
}

RuleDocumentPtr RuleDocumentSessionStore::document(const RulesDocumentSnapshot& snapshot,
                                                   const RulesProfileStore& profileStore)
{
    RuleDocumentPtr open;
    if (auto identity = identityOf(snapshot))
        open = documentForIdentity(*identity);
    if (!open)
        open = documentsByItemID_.value(snapshot.id);
    if (open) {
        reindex(open, snapshot);
        return open;
    }
    if (!snapshot.isPresent)
        throw RulesError::documentNotFound(pathText(snapshot.fileURL));
    const QString text = profileStore.readDocumentText(snapshot.fileURL);
    auto document = std::make_shared<RuleDocument>(snapshot, text);
    document->onChange = [weakShared = std::weak_ptr<Shared>(shared_)](RuleDocument& changed) {
        if (auto shared = weakShared.lock())
            shared->changes.send(changed.shared_from_this());
    };
    documents_.push_back(document);
    reindex(document, snapshot);
    return document;
}

QStringList RuleDocumentSessionStore::removeDocuments(const std::vector<RuleDocumentPtr>& removed)
{
    std::set<const RuleDocument*> identities;
    for (const auto& document : removed)
        identities.insert(document.get());
    if (identities.empty())
        return {};
    QStringList modelIDs;
    for (const auto& document : removed) {
        if (document->modelID)
            modelIDs.append(*document->modelID);
    }
    const auto isRemoved = [&identities](const RuleDocumentPtr& document) {
        return identities.count(document.get()) > 0;
    };
    std::erase_if(documents_, isRemoved);
    for (auto it = documentsByItemID_.begin(); it != documentsByItemID_.end();) {
        if (isRemoved(it.value()))
            it = documentsByItemID_.erase(it);
        else
            ++it;
    }
    std::erase_if(documentsByFileIdentity_, [&](const auto& entry) { return isRemoved(entry.second); });
    return modelIDs;
}

std::vector<RuleDocumentPtr> RuleDocumentSessionStore::documents(const QSet<RulesOutlineItemID>& ids,
                                                                 const QSet<QString>& ruleSets) const
{
    std::vector<RuleDocumentPtr> found;
    for (const auto& document : documents_) {
        const bool inRuleSet = document->itemID.kind() == RuleItemKind::rule
                               && ruleSets.contains(document->itemID.ruleIdentifier().ruleSetName);
        if (ids.contains(document->itemID) || inRuleSet)
            found.push_back(document);
    }
    return found;
}

std::vector<RuleDocumentPtr> RuleDocumentSessionStore::dirtyDocuments() const
{
    std::vector<RuleDocumentPtr> dirty;
    std::copy_if(documents_.begin(), documents_.end(), std::back_inserter(dirty),
                 [](const RuleDocumentPtr& document) { return document->hasUnsavedChanges(); });
    std::stable_sort(dirty.begin(), dirty.end(), [](const RuleDocumentPtr& a, const RuleDocumentPtr& b) {
        return a->fileURL.native() < b->fileURL.native();
    });
    return dirty;
}

void RuleDocumentSessionStore::refresh(const RuleDocumentPtr& document, const RulesDocumentSnapshot& snapshot,
                                       const RulesProfileStore& profileStore)
{
    const auto remembered = document->diskRevision;
    reindex(document, snapshot);
    if (snapshot.revision == remembered) {
        document->clearBackingIssue();
        return;
    }
    if (document->hasUnsavedChanges()) {
        document->setBackingIssue(RuleDocumentBackingIssue::conflict(document->fileURL, snapshot.revision));
        return;
    }
    try {
        const QString text = profileStore.readDocumentText(snapshot.fileURL);
        document->reloadFromDisk(text, snapshot.revision);
    } catch (...) {
        document->setBackingIssue(
            RuleDocumentBackingIssue::unreadable(document->fileURL, errorDescription(std::current_exception())));
    }
}

QStringList RuleDocumentSessionStore::reconcile(const std::vector<RulesDocumentSnapshot>& snapshots,
                                                const RulesProfileStore& profileStore)
{
    QHash<RulesOutlineItemID, const RulesDocumentSnapshot*> byItemID;
    std::map<RuleFileIdentity, const RulesDocumentSnapshot*, IdentityLess> byIdentity;
    std::set<std::pair<std::uint64_t, std::uint64_t>> ambiguous;
    for (const auto& snapshot : snapshots) {
        if (!byItemID.contains(snapshot.id))
            byItemID.insert(snapshot.id, &snapshot);
        const auto identity = identityOf(snapshot);
        if (!snapshot.isPresent || !identity)
            continue;
        if (ambiguous.count({identity->device, identity->inode}))
            continue;
        if (byIdentity.count(*identity)) {
            byIdentity.erase(*identity);
            ambiguous.insert({identity->device, identity->inode});
            continue;
        }
        byIdentity[*identity] = &snapshot;
    }

    documentsByItemID_.clear();
    documentsByFileIdentity_.clear();

    const std::vector<RuleDocumentPtr> open = documents_;
    QSet<RulesOutlineItemID> claimed;
    std::vector<RuleDocumentPtr> unmatched;
    std::vector<RuleDocumentPtr> toClose;

    for (const auto& document : open) {
        const RulesDocumentSnapshot* match = nullptr;
        if (document->fileIdentity) {
            const auto found = byIdentity.find(*document->fileIdentity);
            if (found != byIdentity.end() && !claimed.contains(found->second->id))
                match = found->second;
        }
        if (!match) {
            unmatched.push_back(document);
            continue;
        }
        claimed.insert(match->id);
        refresh(document, *match, profileStore);
    }

    for (const auto& document : unmatched) {
        const RulesDocumentSnapshot* match = byItemID.value(document->itemID);
        if (match && !claimed.contains(match->id)) {
            claimed.insert(match->id);
            if (match->isPresent) {
                refresh(document, *match, profileStore);
                continue;
            }
            reindex(document, *match);
        }
        document->setBackingIssue(RuleDocumentBackingIssue::missing(document->fileURL));
        if (!document->hasUnsavedChanges())
            toClose.push_back(document);
    }

    return removeDocuments(toClose);
}

} // namespace vardun
