#include "foundation/alerts/ErrorDescription.h"
#include "rules/RulesStateFiles.h"
#include "rules_window/model/RulesWorkspaceModel.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

const ID kWelcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});
const ID kLogging = ID::generalRule(RulesGeneralRuleID::logging);

class RulesWorkspaceModelTest : public ::testing::Test {
protected:
    RulesRoot root;
    std::unique_ptr<RulesWorkspaceModel> model;
    // What the model announced, in order: "snapshot P", "current none",
    // "current <item>", "remove <ids>", "failure <description>".
    QStringList events;
    std::vector<RulesReloadFailure> failures;
    std::vector<AnyCancellable> subscriptions;

    RulesWorkspaceModelTest() { makeModel(); }

    void makeModel()
    {
        subscriptions.clear();
        model = std::make_unique<RulesWorkspaceModel>(root.libraryStore(), root.remover());
        subscriptions.push_back(model->snapshots().sink([this](const RulesWorkspaceSnapshot& snapshot) {
            events.append(QStringLiteral("snapshot ") + snapshot.displayedProfileName.value_or(QStringLiteral("-")));
        }));
        bool initial = true;
        subscriptions.push_back(
            model->currentDocuments().sink([this, initial](const RuleDocumentPtr& document) mutable {
                if (std::exchange(initial, false))
                    return;
                events.append(QStringLiteral("current ") + (document ? persistentString(document->itemID) : "none"));
            }));
        subscriptions.push_back(model->reloadFailures().sink([this](const RulesReloadFailure& failure) {
            failures.push_back(failure);
            events.append(QStringLiteral("failure ") + errorDescription(failure.error));
        }));
        model->onRemoveEditorModels = [this](const QStringList& ids) {
            events.append(QStringLiteral("remove ") + ids.join(QLatin1Char(',')));
        };
    }

    fs::path file(const char* profile, const char* relative) const { return root.profile(profile) / relative; }
    RuleDocumentPtr openEdited(const ID& id, const char* draft = "edited")
    {
        auto document = model->openDocument(id);
        document->updateDraftText(QString::fromUtf8(draft));
        return document;
    }
};

TEST_F(RulesWorkspaceModelTest, AnEmptyLibraryShowsNothingAndPublishesNothing)
{
    model->reload();
    EXPECT_EQ(model->snapshot(), RulesWorkspaceSnapshot {});
    EXPECT_FALSE(model->profileStore());
    EXPECT_TRUE(events.isEmpty());

    fs::create_directories(root.root);
    RulesRoot::replace(root.root / "state.toml", "[profile]\nactive = \"Gone\"\n");
    model->reload();
    EXPECT_TRUE(events.isEmpty()) << "a readable root state naming nothing listed changes nothing";
}

TEST_F(RulesWorkspaceModelTest, TheFirstReloadShowsTheEffectiveActiveProfile)
{
    struct Case {
        const char* name;
        const char* rootState; // none: no root state file
        const char* shown;
    };
    const Case cases[] = {
        {"no root state", nullptr, "A"},
        {"the stored active profile", "[profile]\nactive = \"B\"\n", "B"},
        {"an active profile that is gone", "[profile]\nactive = \"Gone\"\n", "A"},
    };
    for (const Case& c : cases) {
        RulesRoot fresh;
        fresh.makeProfile(QStringLiteral("B"));
        fresh.makeProfile(QStringLiteral("A"));
        fs::remove(fresh.root / "state.toml");
        if (c.rootState)
            RulesRoot::replace(fresh.root / "state.toml", c.rootState);
        RulesWorkspaceModel workspace(fresh.libraryStore(), fresh.remover());
        workspace.reload();
        EXPECT_EQ(workspace.snapshot().displayedProfileName, QString::fromUtf8(c.shown)) << c.name;
        ASSERT_TRUE(workspace.profileStore()) << c.name;
        EXPECT_EQ(workspace.profileStore()->directoryURL(), fresh.profile(c.shown)) << c.name;
        ASSERT_TRUE(workspace.snapshot().profile) << c.name;
        EXPECT_EQ(workspace.snapshot().profile->ruleSets.size(), 1u) << c.name;
    }
}

TEST_F(RulesWorkspaceModelTest, AProfileThatIsNotListedIsRefused)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto before = model->snapshot();
    EXPECT_EQ(testing::rulesErrorKind([&] { model->reload(QStringLiteral("a")); }), RulesError::Kind::profileNotFound);
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_FALSE(model->failedProfileName()) << "it was never chosen";
}

TEST_F(RulesWorkspaceModelTest, AProfileThatCannotBeLoadedIsRememberedAndNothingElseChanges)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    model->reload(QStringLiteral("A"));
    const auto document = model->openDocument(kWelcome);
    model->setCurrentDocument(document);
    const auto before = model->snapshot();
    const auto store = model->profileStore();

    model->setProfileLoaderForTesting([](const fs::path& folder) -> RulesProfileSnapshot {
        throw RulesError::rulesStorageDirectoryMissing(pathText(folder));
    });
    EXPECT_EQ(testing::rulesErrorKind([&] { model->reload(QStringLiteral("B")); }),
              RulesError::Kind::rulesStorageDirectoryMissing);
    EXPECT_EQ(model->failedProfileName(), QStringLiteral("B"));
    EXPECT_EQ(model->snapshot(), before);
    EXPECT_EQ(model->profileStore(), store);
    EXPECT_EQ(model->currentDocument(), document);
    EXPECT_TRUE(model->documentStore().contains(document.get()));

    model->setProfileLoaderForTesting(&RulesProfileSnapshot::load);
    model->reload();
    EXPECT_FALSE(model->failedProfileName());
}

TEST_F(RulesWorkspaceModelTest, SwitchingProfilesClosesEveryDocumentBeforeTheNewSnapshot)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    model->reload(QStringLiteral("A"));
    const auto document = model->openDocument(kWelcome);
    document->modelID = QStringLiteral("m1");
    model->setCurrentDocument(document);
    events.clear();

    model->reload(QStringLiteral("B"));
    EXPECT_EQ(events, (QStringList {"current none", "remove m1", "snapshot B"}));
    EXPECT_TRUE(model->documentStore().allDocuments().empty());
    EXPECT_EQ(model->profileStore()->directoryURL(), root.profile("B"));
}

TEST_F(RulesWorkspaceModelTest, AReloadOfTheSameProfileFollowsTheDisk)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto welcome = model->openDocument(kWelcome);
    const auto logging = model->openDocument(kLogging);
    logging->modelID = QStringLiteral("m-logging");
    model->setCurrentDocument(welcome);
    events.clear();

    model->reload();
    EXPECT_TRUE(events.isEmpty()) << "nothing changed on disk";

    RulesRoot::replace(file("A", "Examples/Welcome.toml"), "# edited outside\n");
    fs::remove(file("A", "logging.toml"));
    model->reload();
    EXPECT_EQ(events, (QStringList {"remove m-logging", "snapshot A"}));
    EXPECT_EQ(model->currentDocument(), welcome) << "the store still holds it";
    EXPECT_EQ(welcome->savedText, QStringLiteral("# edited outside\n"));
}

TEST_F(RulesWorkspaceModelTest, TheCurrentDocumentGoesWhenTheStoreDropsIt)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    model->setCurrentDocument(model->openDocument(kWelcome));
    fs::remove(file("A", "Examples/Welcome.toml"));
    events.clear();
    model->reload();
    EXPECT_EQ(events, (QStringList {"current none", "snapshot A"}));
    EXPECT_FALSE(model->currentDocument());
}

TEST_F(RulesWorkspaceModelTest, AVanishedProfileIsKeptWhileEditsAreUnsaved)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    model->reload(QStringLiteral("B"));
    const auto document = openEdited(kWelcome);
    fs::remove_all(root.profile("B"));

    EXPECT_EQ(testing::rulesErrorKind([&] { model->reload(); }), RulesError::Kind::profileNotFound);
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("B"));
    EXPECT_TRUE(model->documentStore().contains(document.get()));

    model->reload(std::nullopt, true);
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("A"));
    EXPECT_TRUE(model->documentStore().allDocuments().empty());
}

TEST_F(RulesWorkspaceModelTest, AVanishedProfileWithoutEditsFallsBack)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    model->reload(QStringLiteral("B"));
    model->openDocument(kWelcome);
    fs::remove_all(root.profile("B"));
    model->reload();
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("A"));
    EXPECT_TRUE(model->documentStore().allDocuments().empty());
}

TEST_F(RulesWorkspaceModelTest, TheLastProfileGoneShowsNoProfile)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    model->openDocument(kWelcome);
    fs::remove_all(root.profile("A"));
    events.clear();
    model->reload();
    EXPECT_EQ(events, QStringList {"snapshot -"});
    EXPECT_FALSE(model->profileStore());
    EXPECT_FALSE(model->snapshot().profile);
    EXPECT_TRUE(model->documentStore().allDocuments().empty());
}

TEST_F(RulesWorkspaceModelTest, OpeningAnItemTheProfileDoesNotHoldFails)
{
    EXPECT_EQ(testing::rulesErrorKind([&] { model->openDocument(kWelcome); }), RulesError::Kind::documentNotFound);
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const ID unknown = ID::rule({QStringLiteral("Examples"), QStringLiteral("Nope")});
    try {
        model->openDocument(unknown);
        ADD_FAILURE();
    } catch (const RulesError& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Rule document does not exist at: rule:Examples/Nope"));
    }
    fs::remove(file("A", "logging.toml"));
    model->reload();
    EXPECT_EQ(testing::rulesErrorKind([&] { model->openDocument(kLogging); }), RulesError::Kind::documentNotFound);
    EXPECT_FALSE(model->currentDocument()) << "opening never makes a document current";
}

TEST_F(RulesWorkspaceModelTest, SavingWritesTheDraftAndMarksTheDocumentSaved)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto document = openEdited(kWelcome, "[[match]]\n");
    const auto revisions = model->saveDocuments({{document, false}});
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(RulesRoot::read(file("A", "Examples/Welcome.toml")), "[[match]]\n");
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_EQ(document->diskRevision, revisions.front());
    EXPECT_EQ(revisions.front(), RuleFileRevision::of(file("A", "Examples/Welcome.toml")));
    EXPECT_EQ(model->snapshot().profile->ruleSets.front().rules.front().revision, revisions.front())
        << "reloaded after the save";
}

TEST_F(RulesWorkspaceModelTest, SavingAFileChangedOrGoneOnDiskFlagsItAndWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        RuleDocumentBackingIssue::Kind issue;
    };
    const Case cases[] = {
        {"rewritten", [](const fs::path& f) { RulesRoot::replace(f, "# outside\n"); },
         RuleDocumentBackingIssue::Kind::conflict},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, RuleDocumentBackingIssue::Kind::missing},
    };
    for (const Case& c : cases) {
        RulesRoot fresh;
        fresh.makeProfile(QStringLiteral("A"));
        RulesWorkspaceModel workspace(fresh.libraryStore(), fresh.remover());
        workspace.reload();
        const auto document = workspace.openDocument(kWelcome);
        const auto other = workspace.openDocument(kLogging);
        document->updateDraftText(QStringLiteral("mine"));
        other->updateDraftText(QStringLiteral("other"));
        const auto welcomeFile = fresh.profile("A") / "Examples/Welcome.toml";
        c.change(welcomeFile);

        EXPECT_EQ(testing::rulesErrorKind([&] {
                      workspace.saveDocuments({{other, false}, {document, false}});
                  }),
                  RulesError::Kind::fileChanged)
            << c.name;
        ASSERT_TRUE(document->backingIssue) << c.name;
        EXPECT_EQ(document->backingIssue->kind, c.issue) << c.name;
        if (c.issue == RuleDocumentBackingIssue::Kind::conflict) {
            EXPECT_EQ(document->backingIssue->diskRevision, RuleFileRevision::of(welcomeFile)) << c.name;
        }
        EXPECT_TRUE(other->hasUnsavedChanges()) << c.name << ": nothing was written";
        EXPECT_NE(RulesRoot::read(fresh.profile("A") / "logging.toml"), "other") << c.name;

        workspace.saveDocuments({{other, false}, {document, true}});
        EXPECT_FALSE(document->backingIssue) << c.name << ": overwritten or recreated";
        EXPECT_EQ(RulesRoot::read(welcomeFile), "mine") << c.name;
    }
}

TEST_F(RulesWorkspaceModelTest, AChangedFileIsFoundThroughALinkedRulesFolder)
{
    // The rules folder is reached through a link, as a home folder kept
    // elsewhere may be; the store names files by their real paths.
    root.makeProfile(QStringLiteral("A"));
    const fs::path linked = root.dir.path() / "linked-rules";
    fs::create_directory_symlink(root.root, linked);
    RulesWorkspaceModel workspace(RulesLibraryStore(linked, root.remover()), root.remover());
    workspace.reload();
    const auto document = workspace.openDocument(kWelcome);
    document->updateDraftText(QStringLiteral("mine"));
    fs::remove(root.profile("A") / "Examples/Welcome.toml");

    EXPECT_EQ(testing::rulesErrorKind([&] {
                  workspace.saveDocuments({{document, false}});
              }),
              RulesError::Kind::fileChanged);
    ASSERT_TRUE(document->backingIssue);
    EXPECT_EQ(document->backingIssue->kind, RuleDocumentBackingIssue::Kind::missing);
}

TEST_F(RulesWorkspaceModelTest, DiscardedDocumentsGetTheirSavedTextBack)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto edited = openEdited(kWelcome);
    const auto clean = model->openDocument(kLogging);
    const auto generation = clean->contentGeneration;

    model->saveDocuments({}, {edited, clean});
    EXPECT_FALSE(edited->hasUnsavedChanges());
    EXPECT_EQ(edited->contentGeneration, 2);
    EXPECT_EQ(clean->contentGeneration, generation);
    EXPECT_NE(RulesRoot::read(file("A", "Examples/Welcome.toml")), "edited");
}

TEST_F(RulesWorkspaceModelTest, ASaveWhoseReloadFailsIsASavedFileAndAFailedReload)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto document = openEdited(kWelcome, "saved = true\n");
    model->setProfileLoaderForTesting([](const fs::path& folder) -> RulesProfileSnapshot {
        throw RulesError::rulesStorageDirectoryMissing(pathText(folder));
    });

    EXPECT_NO_THROW(model->saveDocuments({{document, false}}));
    EXPECT_EQ(RulesRoot::read(file("A", "Examples/Welcome.toml")), "saved = true\n");
    EXPECT_FALSE(document->hasUnsavedChanges());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().trigger, RulesReloadFailure::Trigger::save);

    RulesRoot::replace(file("A", "Examples/Welcome.toml"), "# outside\n");
    EXPECT_NO_THROW(model->revertDocument(document));
    EXPECT_EQ(document->savedText, QStringLiteral("# outside\n"));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures.back().trigger, RulesReloadFailure::Trigger::revert);
}

TEST_F(RulesWorkspaceModelTest, RevertingRereadsTheFile)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto document = openEdited(kWelcome);
    document->setBackingIssue(RuleDocumentBackingIssue::conflict(document->fileURL, std::nullopt));
    RulesRoot::replace(file("A", "Examples/Welcome.toml"), "# theirs\n");
    model->revertDocument(document);
    EXPECT_EQ(document->draftText, QStringLiteral("# theirs\n"));
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_FALSE(document->backingIssue);
    EXPECT_EQ(document->diskRevision, RuleFileRevision::of(file("A", "Examples/Welcome.toml")));

    fs::remove(file("A", "Examples/Welcome.toml"));
    EXPECT_EQ(testing::rulesErrorKind([&] { model->revertDocument(document); }), RulesError::Kind::documentNotFound);
    EXPECT_EQ(document->draftText, QStringLiteral("# theirs\n"));
}

TEST_F(RulesWorkspaceModelTest, WithoutAProfileNothingCanBeSavedOrReverted)
{
    model->reload();
    const RulesDocumentSnapshot snapshot {kLogging, root.root / "logging.toml", true, std::nullopt};
    auto document = std::make_shared<RuleDocument>(snapshot, QString());
    EXPECT_EQ(testing::rulesErrorKind([&] {
                  model->saveDocuments({{document, false}});
              }),
              RulesError::Kind::noProfileAvailable);
    EXPECT_EQ(testing::rulesErrorKind([&] { model->revertDocument(document); }), RulesError::Kind::noProfileAvailable);
}

TEST_F(RulesWorkspaceModelTest, DiscardingDropsTheDocumentsAndTheCurrentOneAmongThem)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto welcome = model->openDocument(kWelcome);
    welcome->modelID = QStringLiteral("w");
    const auto logging = model->openDocument(kLogging);
    model->setCurrentDocument(logging);
    events.clear();
    model->discardDocuments({});
    model->discardDocuments({welcome});
    EXPECT_EQ(events, QStringList {"remove w"});
    model->discardDocuments({logging});
    EXPECT_EQ(events, (QStringList {"remove w", "current none"}));
    EXPECT_TRUE(model->documentStore().allDocuments().empty());
}

TEST_F(RulesWorkspaceModelTest, TheCurrentDocumentIsSentOnlyWhenItIsAnotherObject)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    const auto document = model->openDocument(kWelcome);
    events.clear();
    model->setCurrentDocument(nullptr);
    model->setCurrentDocument(document);
    model->setCurrentDocument(document);
    model->setCurrentDocument(nullptr);
    EXPECT_EQ(events, (QStringList {"current rule:Examples/Welcome", "current none"}));
}

TEST_F(RulesWorkspaceModelTest, CreatingAProfileShowsItOnlyWhenNoneWasShown)
{
    model->reload();
    model->createProfile(QStringLiteral("First"));
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("First"));
    model->createProfile(QStringLiteral("Copy"), QStringLiteral("First"));
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("First"));
    EXPECT_EQ(model->snapshot().library.profileNames, (QStringList {"Copy", "First"}));
    EXPECT_TRUE(fs::exists(file("Copy", "Examples/Welcome.toml")));
}

TEST_F(RulesWorkspaceModelTest, ResettingAProfileWritesItsDefaultsAgainAndShowsIt)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    RulesRoot::replace(file("B", "state.toml"), "[general_rules]\nlogging = \"yes\"\n");
    RulesRoot::replace(file("B", "Mine/r.toml"), "r = 1\n");
    model->reload(QStringLiteral("A"));

    model->resetProfileToDefaults(QStringLiteral("B"));
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("B"));
    EXPECT_FALSE(model->snapshot().metadataIssue());
    EXPECT_FALSE(fs::exists(file("B", "Mine")));
    EXPECT_TRUE(fs::exists(file("B", "Examples/Welcome.toml")));
    EXPECT_EQ(testing::rulesErrorKind([&] { model->resetProfileToDefaults(QStringLiteral("C")); }),
              RulesError::Kind::profileNotFound);
}

TEST_F(RulesWorkspaceModelTest, TheMetadataIssueIsTheLibrarysThenTheProfilesThenARuleSets)
{
    root.makeProfile(QStringLiteral("A"));
    RulesRoot::replace(file("A", "Zed/state.toml"), "[ruleset\n");
    RulesRoot::replace(file("A", "Examples/state.toml"), "[ruleset]\nenabled = 3\n[ruleset\n");
    model->reload();
    auto issue = model->snapshot().metadataIssue();
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->fileURL, file("A", "Examples/state.toml")) << "the first rule set in order";
    EXPECT_TRUE(localizedDescription(*issue).startsWith(QStringLiteral("Invalid metadata at ")
                                                        + pathText(file("A", "Examples/state.toml")) + ": "));

    RulesRoot::replace(file("A", "state.toml"), "[general_rules]\nlogging = \"yes\"\n");
    model->reload();
    EXPECT_EQ(model->snapshot().metadataIssue()->fileURL, file("A", "state.toml"));

    RulesRoot::replace(root.root / "state.toml", "\xff");
    model->reload();
    issue = model->snapshot().metadataIssue();
    EXPECT_EQ(issue->fileURL, root.root / "state.toml");
    EXPECT_EQ(issue->kind, RulesMetadataIssue::Kind::unreadable);
    EXPECT_TRUE(localizedDescription(*issue).startsWith(QStringLiteral("Unable to read metadata at ")));
}

class RulesWorkspaceWatchingTest : public RulesWorkspaceModelTest {
protected:
    int watcherEvents = 0;
    AnyCancellable watcherSubscription;

    // The model's own handler runs first: once this counts an event, the
    // model has reloaded for it.
    void countWatcherEvents()
    {
        watcherSubscription = model->fileWatcher()->events().sink([this](const std::monostate&) { ++watcherEvents; });
    }
    bool reloadedAfter(const std::function<void()>& change)
    {
        const int before = watcherEvents;
        change();
        return testing::spinUntil([&] { return watcherEvents > before; });
    }
};

TEST_F(RulesWorkspaceWatchingTest, StartingTwiceMakesOneWatcher)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    model->startWatchingFiles();
    auto* watcher = model->fileWatcher();
    model->startWatchingFiles();
    EXPECT_EQ(model->fileWatcher(), watcher);
    EXPECT_TRUE(watcher->isStarted());
}

TEST_F(RulesWorkspaceWatchingTest, AChangeInTheFolderReloads)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    model->startWatchingFiles();
    countWatcherEvents();
    events.clear();
    ASSERT_TRUE(reloadedAfter([&] { RulesRoot::replace(file("A", "Examples/New.toml"), "n = 1\n"); }));
    // On a busy machine the watcher may settle between the temporary file and
    // its rename: the reload for the rename comes in a later batch.
    EXPECT_TRUE(testing::spinUntil([&] { return model->snapshot().profile->ruleSets.front().rules.size() == 2u; }));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.back(), QStringLiteral("snapshot A"));
    EXPECT_EQ(events.count(QStringLiteral("snapshot A")), events.size()) << events.join(u',').toStdString();
}

TEST_F(RulesWorkspaceWatchingTest, AVanishedProfileIsReportedOnceWhileItLasts)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    model->reload(QStringLiteral("B"));
    const auto document = openEdited(kWelcome);
    model->startWatchingFiles();
    countWatcherEvents();

    // A removal may come in several batches: wait for the failure itself.
    fs::remove_all(root.profile("B"));
    ASSERT_TRUE(testing::spinUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(errorDescription(failures.front().error), QStringLiteral("Profile not found: B"));
    EXPECT_EQ(failures.front().trigger, RulesReloadFailure::Trigger::fileSystemChange);

    ASSERT_TRUE(reloadedAfter([&] { RulesRoot::replace(file("A", "Examples/New.toml"), "n = 1\n"); }));
    EXPECT_EQ(failures.size(), 1u) << "the same failure is not reported on every reload";
    EXPECT_EQ(model->snapshot().displayedProfileName, QStringLiteral("B"));

    // Once a reload succeeds, the same failure is news again.
    RulesRoot::replace(file("B", "logging.toml"), "log = true\n");
    ASSERT_TRUE(
        testing::spinUntil([&] { return model->snapshot().profile && model->snapshot().profile->ruleSets.empty(); }));
    fs::remove_all(root.profile("B"));
    ASSERT_TRUE(testing::spinUntil([&] { return failures.size() == 2; }));
}

TEST_F(RulesWorkspaceWatchingTest, AReloadAskedForAlsoMakesTheSameFailureNewsAgain)
{
    root.makeProfile(QStringLiteral("A"));
    model->reload();
    model->startWatchingFiles();
    const auto failing = [](const fs::path& folder) -> RulesProfileSnapshot {
        throw RulesError::rulesStorageDirectoryMissing(pathText(folder));
    };
    model->setProfileLoaderForTesting(failing);
    RulesRoot::replace(file("A", "Examples/New.toml"), "n = 1\n");
    ASSERT_TRUE(testing::spinUntil([&] { return failures.size() == 1; }));

    model->setProfileLoaderForTesting(&RulesProfileSnapshot::load);
    model->reload();
    model->setProfileLoaderForTesting(failing);
    RulesRoot::replace(file("A", "Examples/Other.toml"), "o = 1\n");
    EXPECT_TRUE(testing::spinUntil([&] { return failures.size() == 2; })) << "the same failure, reported again";
    model->setProfileLoaderForTesting(&RulesProfileSnapshot::load);
}

} // namespace
} // namespace vardun
