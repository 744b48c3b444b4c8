#pragma once

// The editing state of one rule file or general rule file: the text as
// edited (the draft), the text as last read or written (saved), the revision
// of the file that the saved text is, and what is wrong with the file behind
// it. A document has unsaved changes exactly when draft and saved text
// differ. Made and kept in step with the disk by RuleDocumentSessionStore;
// main thread only.

#include "rules/RulesSnapshot.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

struct RuleDocumentBackingIssue {
    enum class Kind {
        missing,    // the file is gone
        unreadable, // it is there but its text could not be read
        conflict,   // it changed on disk under unsaved edits, or a save was refused
    };

    Kind kind = Kind::missing;
    std::filesystem::path fileURL;
    // unreadable: the read error's text.
    QString description;
    // conflict: the revision found on disk, if any could be read.
    std::optional<RuleFileRevision> diskRevision;

    static RuleDocumentBackingIssue missing(std::filesystem::path fileURL)
    {
        return {Kind::missing, std::move(fileURL), {}, std::nullopt};
    }
    static RuleDocumentBackingIssue unreadable(std::filesystem::path fileURL, QString description)
    {
        return {Kind::unreadable, std::move(fileURL), std::move(description), std::nullopt};
    }
    static RuleDocumentBackingIssue conflict(std::filesystem::path fileURL, std::optional<RuleFileRevision> revision)
    {
        return {Kind::conflict, std::move(fileURL), {}, std::move(revision)};
    }

    bool operator==(const RuleDocumentBackingIssue&) const = default;
};

class RuleDocument : public std::enable_shared_from_this<RuleDocument> {
public:
    // Clean, no issue, generation 0, from a snapshot of a present file.
    RuleDocument(const RulesDocumentSnapshot& snapshot, QString text);
    RuleDocument(const RuleDocument&) = delete;
    RuleDocument& operator=(const RuleDocument&) = delete;

    RulesOutlineItemID itemID;
    std::filesystem::path fileURL;
    std::optional<RuleFileIdentity> fileIdentity;
    // The revision `savedText` is; the base of every conflict check.
    std::optional<RuleFileRevision> diskRevision;
    QString draftText;
    QString savedText;
    std::optional<RuleDocumentBackingIssue> backingIssue;
    // Grows each time the text is replaced, by an edit or from disk; the
    // editor compares it to know whether it still shows this content.
    std::int64_t contentGeneration = 0;
    // The editor's cached model of this document; set and cleared by the editor.
    std::optional<QString> modelID;
    // Called after every change below that changed something.
    std::function<void(RuleDocument&)> onChange;

    bool hasUnsavedChanges() const { return draftText != savedText; }

    // The editor's text; an equal text changes nothing.
    void updateDraftText(const QString& text);
    // After a write of the draft, with the file's revision read afterwards.
    // An absent revision keeps the old identity.
    void markSaved(const std::optional<RuleFileRevision>& revision);
    // The file was found again (maybe moved or renamed); texts, revision
    // and issue stay.
    void updateLocation(const RulesDocumentSnapshot& snapshot);
    // Both texts become the file's; the identity is the revision's, even none.
    void reloadFromDisk(const QString& text, const std::optional<RuleFileRevision>& revision);
    void setBackingIssue(const RuleDocumentBackingIssue& issue);
    void clearBackingIssue();

private:
    void notify();
};

using RuleDocumentPtr = std::shared_ptr<RuleDocument>;

} // namespace vardun
