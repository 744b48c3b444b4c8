#include "rules/RulesStateFiles.h"
#include "rules_window/model/RuleDocumentSessionStore.h"
#include "rules_window/model/RulesWorkspaceModel.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;

ID rule(const char* ruleSet, const char* name)
{
    return ID::rule({QString::fromUtf8(ruleSet), QString::fromUtf8(name)});
}

class RuleDocumentSessionStoreTest : public ::testing::Test {
protected:
    testing::RulesRoot root;
    fs::path profile = root.makeProfile(QStringLiteral("P"));
    RulesProfileStore profileStore {profile, root.remover()};
    RuleDocumentSessionStore store;
    std::vector<RuleDocumentPtr> changed;
    AnyCancellable subscription = store.changes().sink([this](const RuleDocumentPtr& d) { changed.push_back(d); });

    std::vector<RulesDocumentSnapshot> snapshots() const { return allDocuments(RulesProfileSnapshot::load(profile)); }
    RulesDocumentSnapshot snapshot(const ID& id) const
    {
        for (const auto& document : snapshots()) {
            if (document.id == id)
                return document;
        }
        ADD_FAILURE() << "no snapshot for " << persistentString(id).toStdString();
        return {id, {}, false, std::nullopt};
    }
    RuleDocumentPtr open(const ID& id) { return store.document(snapshot(id), profileStore); }
    QStringList reconcile() { return store.reconcile(snapshots(), profileStore); }
    fs::path file(const char* relative) const { return profile / relative; }
};

TEST_F(RuleDocumentSessionStoreTest, OpeningTwiceGivesTheSameDocumentWithoutReadingAgain)
{
    const auto first = open(rule("Examples", "Welcome"));
    EXPECT_EQ(first->savedText.toStdString(), testing::RulesRoot::read(file("Examples/Welcome.toml")));
    first->updateDraftText(QStringLiteral("edited"));
    testing::RulesRoot::overwriteInPlace(file("Examples/Welcome.toml"), "changed on disk, longer than before......");

    const auto second = open(rule("Examples", "Welcome"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->draftText, QStringLiteral("edited"));
    EXPECT_EQ(store.documentForItem(rule("Examples", "Welcome")), first);
}

TEST_F(RuleDocumentSessionStoreTest, OpeningAnAbsentFileFailsAndOpensNothing)
{
    fs::remove(file("logging.toml"));
    const auto logging = ID::generalRule(RulesGeneralRuleID::logging);
    EXPECT_EQ(testing::rulesErrorKind([&] { open(logging); }), RulesError::Kind::documentNotFound);
    EXPECT_TRUE(store.allDocuments().empty());
}

TEST_F(RuleDocumentSessionStoreTest, AFileMovedElsewhereKeepsItsDocumentAndItsEdits)
{
    const auto document = open(rule("Examples", "Welcome"));
    document->updateDraftText(QStringLiteral("edited"));
    fs::create_directories(file("B"));
    fs::rename(file("Examples/Welcome.toml"), file("B/y.toml"));

    EXPECT_TRUE(reconcile().isEmpty());
    EXPECT_EQ(document->itemID, rule("B", "y"));
    EXPECT_EQ(document->fileURL, file("B/y.toml"));
    EXPECT_EQ(document->draftText, QStringLiteral("edited"));
    EXPECT_FALSE(document->backingIssue);
    EXPECT_EQ(store.documentForItem(rule("B", "y")), document);
    EXPECT_FALSE(store.documentForItem(rule("Examples", "Welcome")));
}

TEST_F(RuleDocumentSessionStoreTest, ACleanDocumentTakesAnOutsideEdit)
{
    const auto document = open(rule("Examples", "Welcome"));
    testing::RulesRoot::replace(file("Examples/Welcome.toml"), "# new\n");
    reconcile();
    EXPECT_EQ(document->draftText, QStringLiteral("# new\n"));
    EXPECT_EQ(document->savedText, QStringLiteral("# new\n"));
    EXPECT_EQ(document->diskRevision, RuleFileRevision::of(file("Examples/Welcome.toml")));
    EXPECT_EQ(document->contentGeneration, 1);
    EXPECT_FALSE(document->backingIssue);
    EXPECT_EQ(store.documentForItem(rule("Examples", "Welcome")), document) << "found by id after a new identity";
}

TEST_F(RuleDocumentSessionStoreTest, AnEditedDocumentFlagsAnOutsideEditOnce)
{
    const auto document = open(rule("Examples", "Welcome"));
    document->updateDraftText(QStringLiteral("edited"));
    testing::RulesRoot::overwriteInPlace(file("Examples/Welcome.toml"), "# outside\n");
    changed.clear();

    reconcile();
    ASSERT_TRUE(document->backingIssue);
    EXPECT_EQ(document->backingIssue->kind, RuleDocumentBackingIssue::Kind::conflict);
    EXPECT_EQ(document->backingIssue->diskRevision, RuleFileRevision::of(file("Examples/Welcome.toml")));
    EXPECT_EQ(document->draftText, QStringLiteral("edited"));
    EXPECT_EQ(changed.size(), 1u);

    reconcile();
    EXPECT_EQ(changed.size(), 1u) << "the same state on disk changes nothing";
}

TEST_F(RuleDocumentSessionStoreTest, DeletedFilesCloseCleanDocumentsAndFlagEditedOnes)
{
    const auto cleanRule = open(rule("Examples", "Welcome"));
    cleanRule->modelID = QStringLiteral("model-1");
    const auto cleanGeneral = open(ID::generalRule(RulesGeneralRuleID::logging));
    const auto editedGeneral = open(ID::generalRule(RulesGeneralRuleID::decryption));
    editedGeneral->updateDraftText(QStringLiteral("edited"));
    fs::remove(file("Examples/Welcome.toml"));
    fs::remove(file("logging.toml"));
    fs::remove(file("decryption.toml"));

    EXPECT_EQ(reconcile(), QStringList {QStringLiteral("model-1")});
    EXPECT_FALSE(store.contains(cleanRule.get()));
    EXPECT_FALSE(store.contains(cleanGeneral.get()));
    ASSERT_TRUE(store.contains(editedGeneral.get()));
    EXPECT_EQ(editedGeneral->backingIssue, RuleDocumentBackingIssue::missing(file("decryption.toml")));
    EXPECT_EQ(store.documentForItem(ID::generalRule(RulesGeneralRuleID::decryption)), editedGeneral)
        << "a general file's item is still listed";
}

TEST_F(RuleDocumentSessionStoreTest, AnEditedRuleWhoseFileIsGoneStaysOpenButUnindexed)
{
    const auto document = open(rule("Examples", "Welcome"));
    document->updateDraftText(QStringLiteral("edited"));
    const auto identity = *document->fileIdentity;
    fs::remove(file("Examples/Welcome.toml"));

    reconcile();
    EXPECT_EQ(document->backingIssue, RuleDocumentBackingIssue::missing(file("Examples/Welcome.toml")));
    ASSERT_EQ(store.dirtyDocuments().size(), 1u);
    EXPECT_EQ(store.dirtyDocuments().front(), document);
    EXPECT_FALSE(store.documentForItem(rule("Examples", "Welcome")));
    EXPECT_FALSE(store.documentForIdentity(identity));
}

TEST_F(RuleDocumentSessionStoreTest, TwoFilesOfOneIdentityMatchByItemId)
{
    const auto document = open(rule("Examples", "Welcome"));
    fs::create_directories(file("B"));
    fs::create_hard_link(file("Examples/Welcome.toml"), file("B/Welcome.toml"));
    fs::create_hard_link(file("Examples/Welcome.toml"), file("B/Other.toml"));

    reconcile();
    EXPECT_EQ(document->itemID, rule("Examples", "Welcome"));
    EXPECT_EQ(store.documentForItem(rule("Examples", "Welcome")), document);
}

TEST_F(RuleDocumentSessionStoreTest, TwoDocumentsLeadingToOneFileKeepTheFirst)
{
    // Both documents' files are replaced by one file: the one that was
    // Welcome is renamed over "Other" after Other's document opened.
    testing::RulesRoot::replace(file("Examples/Other.toml"), "other = true\n");
    const auto welcome = open(rule("Examples", "Welcome"));
    const auto other = open(rule("Examples", "Other"));
    fs::rename(file("Examples/Welcome.toml"), file("Examples/Other.toml"));

    reconcile();
    EXPECT_EQ(welcome->itemID, rule("Examples", "Other")) << "matched by its identity first";
    EXPECT_FALSE(store.contains(other.get())) << "its id was claimed: missing and clean, so closed";
}

TEST_F(RuleDocumentSessionStoreTest, AnUnreadableChangeIsReportedAndRetried)
{
    const auto document = open(rule("Examples", "Welcome"));
    testing::RulesRoot::replace(file("Examples/Welcome.toml"), "\xff\xfe not utf-8");
    reconcile();
    ASSERT_TRUE(document->backingIssue);
    EXPECT_EQ(document->backingIssue->kind, RuleDocumentBackingIssue::Kind::unreadable);
    EXPECT_EQ(document->backingIssue->description, QStringLiteral("The file “Welcome.toml” is not UTF-8 text."));
    EXPECT_NE(document->savedText, QString());

    testing::RulesRoot::replace(file("Examples/Welcome.toml"), "# readable again\n");
    reconcile();
    EXPECT_FALSE(document->backingIssue);
    EXPECT_EQ(document->savedText, QStringLiteral("# readable again\n"));
}

TEST_F(RuleDocumentSessionStoreTest, RemovingAnswersTheModelIdsItHad)
{
    EXPECT_TRUE(store.removeDocuments({}).isEmpty());
    const auto a = open(rule("Examples", "Welcome"));
    const auto b = open(ID::generalRule(RulesGeneralRuleID::logging));
    b->modelID = QStringLiteral("m-b");
    EXPECT_EQ(store.removeDocuments({a, b}), QStringList {QStringLiteral("m-b")});
    EXPECT_TRUE(store.allDocuments().empty());
    EXPECT_FALSE(store.documentForItem(a->itemID));
}

TEST_F(RuleDocumentSessionStoreTest, FindsTheDocumentsOfItemsAndRuleSets)
{
    testing::RulesRoot::replace(file("Other/x.toml"), "x = 1\n");
    const auto welcome = open(rule("Examples", "Welcome"));
    const auto x = open(rule("Other", "x"));
    const auto logging = open(ID::generalRule(RulesGeneralRuleID::logging));
    using Docs = std::vector<RuleDocumentPtr>;
    EXPECT_EQ(store.documents({logging->itemID}, {QStringLiteral("Other")}), (Docs {x, logging}));
    EXPECT_EQ(store.documents({welcome->itemID}, {}), (Docs {welcome}));
    EXPECT_EQ(store.documents({}, {QStringLiteral("None")}), Docs {});
}

TEST_F(RuleDocumentSessionStoreTest, DirtyDocumentsComeInPathOrder)
{
    const auto welcome = open(rule("Examples", "Welcome"));
    const auto certificates = open(ID::generalRule(RulesGeneralRuleID::certificates));
    const auto logging = open(ID::generalRule(RulesGeneralRuleID::logging));
    welcome->updateDraftText(QStringLiteral("1"));
    logging->updateDraftText(QStringLiteral("2"));
    using Docs = std::vector<RuleDocumentPtr>;
    EXPECT_EQ(store.dirtyDocuments(), (Docs {welcome, logging})) << "Examples/ before logging.toml";
    (void)certificates;
}

TEST_F(RuleDocumentSessionStoreTest, ChangesOfEveryDocumentAreSentButNotAfterTheStoreIsGone)
{
    auto gone = std::make_unique<RuleDocumentSessionStore>();
    int sent = 0;
    auto keep = gone->changes().sink([&](const RuleDocumentPtr&) { ++sent; });
    const auto document = gone->document(snapshot(rule("Examples", "Welcome")), profileStore);
    document->updateDraftText(QStringLiteral("a"));
    EXPECT_EQ(sent, 1);
    gone.reset();
    document->updateDraftText(QStringLiteral("b"));
    EXPECT_EQ(sent, 1);
}

} // namespace
} // namespace vardun
