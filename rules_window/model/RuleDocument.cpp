#include "rules_window/model/RuleDocument.h"

namespace vardun {

RuleDocument::RuleDocument(const RulesDocumentSnapshot& snapshot, QString text)
    : itemID(snapshot.id)
    , fileURL(snapshot.fileURL)
    , fileIdentity(snapshot.revision ? snapshot.revision->fileIdentity : std::nullopt)
    , diskRevision(snapshot.revision)
    , draftText(text)
    , savedText(std::move(text))
{
}

void RuleDocument::notify()
{
    if (onChange)
        onChange(*this);
}

void RuleDocument::updateDraftText(const QString& text)
{
    if (text == draftText)
        return;
    draftText = text;
    ++contentGeneration;
    notify();
}

void RuleDocument::markSaved(const std::optional<RuleFileRevision>& revision)
{
    const bool changed = draftText != savedText || revision != diskRevision || backingIssue.has_value();
    savedText = draftText;
    diskRevision = revision;
    if (revision && revision->fileIdentity)
        fileIdentity = revision->fileIdentity;
    backingIssue.reset();
    if (changed)
        notify();
}

void RuleDocument::updateLocation(const RulesDocumentSnapshot& snapshot)
{
    const bool changed = snapshot.id != itemID || snapshot.fileURL != fileURL;
    itemID = snapshot.id;
    fileURL = snapshot.fileURL;
    if (snapshot.revision && snapshot.revision->fileIdentity)
        fileIdentity = snapshot.revision->fileIdentity;
    if (changed)
        notify();
}

void RuleDocument::reloadFromDisk(const QString& text, const std::optional<RuleFileRevision>& revision)
{
    const bool unchanged = draftText == text && savedText == text && revision == diskRevision && !backingIssue;
    draftText = text;
    savedText = text;
    diskRevision = revision;
    fileIdentity = revision ? revision->fileIdentity : std::nullopt;
    backingIssue.reset();
    if (unchanged)
        return;
    ++contentGeneration;
    notify();
}

void RuleDocument::setBackingIssue(const RuleDocumentBackingIssue& issue)
{
    if (backingIssue == issue)
        return;
    backingIssue = issue;
    notify();
}

void RuleDocument::clearBackingIssue()
{
    if (!backingIssue)
        return;
    backingIssue.reset();
    notify();
}

} // namespace vardun
