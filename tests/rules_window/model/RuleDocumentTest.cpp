#include "rules_window/model/RuleDocument.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace std::chrono_literals;

RuleFileRevision revision(std::int64_t size, std::optional<RuleFileIdentity> identity = RuleFileIdentity {1, 2},
                          std::chrono::nanoseconds at = 1s)
{
    return {std::chrono::sys_time<std::chrono::nanoseconds>(at), size, identity};
}

RulesDocumentSnapshot snapshotOf(std::optional<RuleFileRevision> rev, const char* rule = "r")
{
    return {RulesOutlineItemID::rule({QStringLiteral("S"), QString::fromUtf8(rule)}),
            std::filesystem::path("/p/S") / (std::string(rule) + ".toml"), true, std::move(rev)};
}

struct CountedDocument {
    std::shared_ptr<RuleDocument> document;
    int changes = 0;

    explicit CountedDocument(const RulesDocumentSnapshot& snapshot, const char* text = "saved")
        : document(std::make_shared<RuleDocument>(snapshot, QString::fromUtf8(text)))
    {
        document->onChange = [this](RuleDocument&) { ++changes; };
    }
    RuleDocument* operator->() { return document.get(); }
};

TEST(RuleDocumentTest, StartsCleanFromItsSnapshot)
{
    const auto snapshot = snapshotOf(revision(5));
    RuleDocument document(snapshot, QStringLiteral("text"));
    EXPECT_EQ(document.itemID, snapshot.id);
    EXPECT_EQ(document.fileURL, snapshot.fileURL);
    EXPECT_EQ(document.diskRevision, snapshot.revision);
    EXPECT_EQ(document.fileIdentity, (RuleFileIdentity {1, 2}));
    EXPECT_FALSE(document.hasUnsavedChanges());
    EXPECT_EQ(document.contentGeneration, 0);
    EXPECT_FALSE(document.modelID);
    EXPECT_FALSE(document.backingIssue);

    RuleDocument withoutRevision(snapshotOf(std::nullopt), QStringLiteral("text"));
    EXPECT_FALSE(withoutRevision.fileIdentity);
}

TEST(RuleDocumentTest, EditsCountOnlyWhenTheTextDiffers)
{
    CountedDocument doc(snapshotOf(revision(5)));
    doc->updateDraftText(QStringLiteral("saved"));
    EXPECT_EQ(doc.changes, 0);
    EXPECT_EQ(doc->contentGeneration, 0);

    doc->updateDraftText(QStringLiteral("edited"));
    EXPECT_EQ(doc.changes, 1);
    EXPECT_EQ(doc->contentGeneration, 1);
    EXPECT_TRUE(doc->hasUnsavedChanges());
    EXPECT_FALSE(doc->backingIssue) << "an edit is not an issue";
}

TEST(RuleDocumentTest, MarkingSavedNotifiesOnlyWhenSomethingChanged)
{
    struct Case {
        const char* name;
        bool edit;
        std::optional<RuleFileRevision> savedRevision;
        bool withIssue;
        bool notifies;
    };
    const Case cases[] = {
        {"clean, same revision", false, revision(5), false, false},
        {"clean, new revision", false, revision(6), false, true},
        {"clean, no revision", false, std::nullopt, false, true},
        {"clean, with an issue", false, revision(5), true, true},
        {"edited", true, revision(5), false, true},
    };
    for (const Case& c : cases) {
        CountedDocument doc(snapshotOf(revision(5)));
        if (c.edit)
            doc->updateDraftText(QStringLiteral("edited"));
        if (c.withIssue)
            doc->setBackingIssue(RuleDocumentBackingIssue::missing(doc->fileURL));
        const int before = doc.changes;
        const auto generation = doc->contentGeneration;
        doc->markSaved(c.savedRevision);
        EXPECT_EQ(doc.changes - before, c.notifies ? 1 : 0) << c.name;
        EXPECT_EQ(doc->contentGeneration, generation) << c.name;
        EXPECT_FALSE(doc->hasUnsavedChanges()) << c.name;
        EXPECT_FALSE(doc->backingIssue) << c.name;
        EXPECT_EQ(doc->diskRevision, c.savedRevision) << c.name;
    }
}

TEST(RuleDocumentTest, MarkingSavedWithoutARevisionKeepsTheIdentity)
{
    CountedDocument doc(snapshotOf(revision(5)));
    doc->markSaved(std::nullopt);
    EXPECT_EQ(doc->fileIdentity, (RuleFileIdentity {1, 2}));
    doc->markSaved(revision(9, RuleFileIdentity {7, 8}));
    EXPECT_EQ(doc->fileIdentity, (RuleFileIdentity {7, 8}));
}

TEST(RuleDocumentTest, ALocationChangeKeepsTextsRevisionAndIssue)
{
    CountedDocument doc(snapshotOf(revision(5)));
    doc->updateDraftText(QStringLiteral("edited"));
    doc->setBackingIssue(RuleDocumentBackingIssue::missing(doc->fileURL));
    const int before = doc.changes;

    doc->updateLocation(snapshotOf(revision(5), "r"));
    EXPECT_EQ(doc.changes, before) << "the same id and file";

    doc->updateLocation(snapshotOf(revision(6, std::nullopt), "moved"));
    EXPECT_EQ(doc.changes, before + 1);
    EXPECT_EQ(doc->itemID, snapshotOf(std::nullopt, "moved").id);
    EXPECT_EQ(doc->fileURL, std::filesystem::path("/p/S/moved.toml"));
    EXPECT_EQ(doc->fileIdentity, (RuleFileIdentity {1, 2})) << "a snapshot without identity keeps the old one";
    EXPECT_EQ(doc->diskRevision, revision(5));
    EXPECT_EQ(doc->draftText, QStringLiteral("edited"));
    EXPECT_TRUE(doc->backingIssue);
}

TEST(RuleDocumentTest, AReloadReplacesBothTextsAndTheIdentity)
{
    CountedDocument doc(snapshotOf(revision(5)));
    doc->reloadFromDisk(QStringLiteral("saved"), revision(5));
    EXPECT_EQ(doc.changes, 0) << "nothing new";
    EXPECT_EQ(doc->contentGeneration, 0);

    doc->setBackingIssue(RuleDocumentBackingIssue::missing(doc->fileURL));
    doc->reloadFromDisk(QStringLiteral("saved"), revision(5));
    EXPECT_EQ(doc.changes, 2) << "the issue was cleared";
    EXPECT_EQ(doc->contentGeneration, 1);
    EXPECT_FALSE(doc->backingIssue);

    doc->updateDraftText(QStringLiteral("edited"));
    doc->reloadFromDisk(QStringLiteral("from disk"), revision(9, std::nullopt));
    EXPECT_EQ(doc->draftText, QStringLiteral("from disk"));
    EXPECT_EQ(doc->savedText, QStringLiteral("from disk"));
    EXPECT_FALSE(doc->fileIdentity) << "the revision's identity, even none";
    EXPECT_EQ(doc->contentGeneration, 3);
}

TEST(RuleDocumentTest, AnEqualIssueIsNotSetAgain)
{
    CountedDocument doc(snapshotOf(revision(5)));
    doc->setBackingIssue(RuleDocumentBackingIssue::conflict(doc->fileURL, revision(6)));
    doc->setBackingIssue(RuleDocumentBackingIssue::conflict(doc->fileURL, revision(6)));
    EXPECT_EQ(doc.changes, 1);
    doc->setBackingIssue(RuleDocumentBackingIssue::conflict(doc->fileURL, std::nullopt));
    EXPECT_EQ(doc.changes, 2) << "a conflict without a revision is another issue";
    doc->clearBackingIssue();
    doc->clearBackingIssue();
    EXPECT_EQ(doc.changes, 3);
    EXPECT_EQ(doc->contentGeneration, 0);
}

TEST(RuleDocumentTest, RevisionsAreEqualOnlyWithEqualIdentities)
{
    EXPECT_EQ(revision(5, std::nullopt), revision(5, std::nullopt));
    EXPECT_NE(revision(5), revision(5, std::nullopt));
    EXPECT_NE(revision(5), revision(5, RuleFileIdentity {1, 3}));
    EXPECT_NE(revision(5), revision(5, RuleFileIdentity {1, 2}, 2s));
}

TEST(RuleDocumentTest, AFileKeepsItsIdentityWhenMovedButNotWhenReplaced)
{
    testing::TemporaryDirectory dir;
    const auto file = dir.path() / "a.toml";
    testing::RulesRoot::replace(file, "a = 1\n");
    const auto before = RuleFileRevision::of(file);
    ASSERT_TRUE(before && before->fileIdentity);

    const auto moved = dir.path() / "b.toml";
    std::filesystem::rename(file, moved);
    const auto afterMove = RuleFileRevision::of(moved);
    ASSERT_TRUE(afterMove);
    EXPECT_EQ(afterMove->fileIdentity, before->fileIdentity);

    testing::RulesRoot::replace(moved, "a = 1\n");
    EXPECT_NE(RuleFileRevision::of(moved)->fileIdentity, before->fileIdentity);
    EXPECT_FALSE(RuleFileRevision::of(dir.path() / "none.toml"));
}

} // namespace
} // namespace vardun
