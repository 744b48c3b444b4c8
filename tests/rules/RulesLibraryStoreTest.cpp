#include "core/services/RulesDiagnostics.h"
#include "core/services/RuntimeService.h"
#include "rules/RulesError.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesProfileService.h"
#include "rules/RulesProfileStore.h"
#include "rules/RulesStateFiles.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::readText;
using testing::TemporaryDirectory;
using testing::writeText;

// Removed items land in a folder of the test, not in the Trash.
struct Library {
    TemporaryDirectory dir;
    fs::path root = dir.path() / "rules";
    fs::path removed = dir.path() / "removed";
    RulesLibraryStore store {root, [this](const std::vector<RulesRemovedItem>& items) {
                                 fs::create_directories(removed);
                                 for (const auto& item : items)
                                     fs::rename(item.url, removed / item.url.filename());
                             }};

    void makeProfiles(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            fs::create_directories(root / name);
    }
    void writeRootState(const std::string& text) { writeText(root / "state.toml", text); }
};

RulesError::Kind kindOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RulesError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no RulesError";
    return RulesError::Kind::ruleNotFound;
}

std::vector<std::string> tree(const fs::path& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(fs::relative(entry.path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(RulesLibraryStore, SnapshotListsProfilesAndTheActiveOne)
{
    Library library;
    EXPECT_EQ(library.store.snapshot(), RulesLibrarySnapshot {});

    library.makeProfiles({"beta", "Alpha", "gamma", ".hidden", "back\\slash"});
    fs::create_directory_symlink(library.root / "beta", library.root / "Linked");
    writeText(library.root / "file", "");
    struct Case {
        const char* rootState;
        std::optional<QString> persisted;
        QString effective;
        std::optional<RulesMetadataIssue::Kind> issue;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, "Alpha", std::nullopt},
        {"[profile]\nactive = \"gamma\"\n", QStringLiteral("gamma"), "gamma", std::nullopt},
        {"[profile]\nactive = \"Gamma\"\n", std::nullopt, "Alpha", std::nullopt},
        {"[profile]\nactive = \"Missing\"\n", std::nullopt, "Alpha", std::nullopt},
        {"[profile]\nactive = \"Linked\"\n", std::nullopt, "Alpha", std::nullopt},
        {"[profile\n", std::nullopt, "Alpha", RulesMetadataIssue::Kind::invalid},
        {"\xc3(", std::nullopt, "Alpha", RulesMetadataIssue::Kind::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rootState ? c.rootState : "none");
        if (c.rootState)
            library.writeRootState(c.rootState);
        const RulesLibrarySnapshot snapshot = library.store.snapshot();
        EXPECT_EQ(snapshot.profileNames, (QStringList {"Alpha", "beta", "gamma"}));
        EXPECT_EQ(snapshot.persistedActiveProfileName, c.persisted);
        EXPECT_EQ(snapshot.effectiveActiveProfileName, c.effective);
        EXPECT_EQ(snapshot.metadataIssue.has_value(), c.issue.has_value());
        if (c.issue && snapshot.metadataIssue) {
            EXPECT_EQ(snapshot.metadataIssue->kind, *c.issue);
            EXPECT_EQ(snapshot.metadataIssue->fileURL, library.root / "state.toml");
        }
    }
}

TEST(RulesLibraryStore, SettingTheActiveProfile)
{
    Library library;
    library.makeProfiles({"Work", "Home"});
    library.store.setActiveProfile("Work");
    EXPECT_EQ(readText(library.root / "state.toml"), "\n[profile]\nactive = \"Work\"\n");
    EXPECT_EQ(kindOf([&] { library.store.setActiveProfile("Gone"); }), RulesError::Kind::profileNotFound);
    EXPECT_EQ(kindOf([&] { library.store.setActiveProfile(".x"); }), RulesError::Kind::invalidProfileName);

    // A root state that cannot be read is kept until it is reset.
    library.writeRootState("[profile\n");
    EXPECT_EQ(kindOf([&] { library.store.setActiveProfile("Home"); }), RulesError::Kind::metadataInvalid);
    library.writeRootState("\xff");
    EXPECT_EQ(kindOf([&] { library.store.setActiveProfile("Home"); }), RulesError::Kind::metadataUnreadable);
    EXPECT_EQ(readText(library.root / "state.toml"), "\xff");
    library.store.resetRootMetadata();
    EXPECT_EQ(readText(library.root / "state.toml"), "");
    EXPECT_EQ(library.store.snapshot().persistedActiveProfileName, std::nullopt);
    EXPECT_EQ(library.store.snapshot().metadataIssue, std::nullopt);
}

TEST(RulesLibraryStore, CreatedProfilesHoldTheDefaultContentTheEngineAccepts)
{
    Library library;
    const fs::path folder = library.store.createProfile("Work");
    EXPECT_EQ(folder, library.root / "Work");
    EXPECT_EQ(tree(folder), (std::vector<std::string> {"Examples", "Examples/Welcome.toml", "Examples/state.toml",
                                                       "certificates.toml", "content_mapping.toml", "decryption.toml",
                                                       "dns_override.toml", "logging.toml", "state.toml"}));
    EXPECT_EQ(readText(folder / "Examples" / "Welcome.toml"), rulesRuleTemplate().toStdString());
    EXPECT_EQ(readProfileState(folder).ruleSetOrder, QStringList {"Examples"});
    EXPECT_EQ(readRuleSetState(folder / "Examples"), (RuleSetState {true, {}, {"Welcome"}}));
    // The first profile becomes the active one; the next does not.
    library.store.createProfile("Second", QStringLiteral("Work"));
    EXPECT_EQ(library.store.snapshot().persistedActiveProfileName, QStringLiteral("Work"));
    EXPECT_EQ(tree(library.root / "Second"), tree(folder));
    // No staging folder is left behind.
    EXPECT_EQ(tree(library.root).size(), 2 * tree(folder).size() + 3);

    const RulesDiagnostics diagnostics = RulesDiagnosticsLoader::load(QUrl::fromLocalFile(pathText(library.root)));
    EXPECT_TRUE(diagnostics.isOK);
    EXPECT_EQ(diagnostics.activeProfile, QStringLiteral("Work"));

    EXPECT_EQ(kindOf([&] { library.store.createProfile("work"); }), RulesError::Kind::profileAlreadyExists);
    EXPECT_EQ(kindOf([&] { library.store.createProfile("New", QStringLiteral("Gone")); }),
              RulesError::Kind::profileNotFound);
    EXPECT_EQ(kindOf([&] { library.store.createProfile("a/b"); }), RulesError::Kind::invalidProfileName);
    EXPECT_FALSE(fs::exists(library.root / "New"));
}

TEST(RulesLibraryStore, AStoredActiveNameIsKeptWhenCreating)
{
    Library library;
    library.writeRootState("[profile]\nactive = \"Elsewhere\"\n");
    library.store.createProfile("First");
    EXPECT_EQ(readText(library.root / "state.toml"), "[profile]\nactive = \"Elsewhere\"\n");
    // The engine then uses the first profile, as the snapshot says.
    EXPECT_EQ(library.store.snapshot().effectiveActiveProfileName, QStringLiteral("First"));
}

TEST(RulesLibraryStore, AFailedCreationLeavesNothing)
{
    Library library;
    fs::create_directories(library.root);
    // The root state file is a folder: it reads as unreadable and stops the
    // creation before anything is made.
    fs::create_directories(library.root / "state.toml");
    EXPECT_EQ(kindOf([&] { library.store.createProfile("Work"); }), RulesError::Kind::metadataUnreadable);
    EXPECT_EQ(tree(library.root), std::vector<std::string> {"state.toml"});
}

// A state.toml may be a link the user made; writing through it would
// overwrite whatever file it leads to, outside the rules folder.
TEST(RulesLibraryStore, StateFilesAreNeverWrittenThroughALink)
{
    struct Case {
        const char* name;
        const char* link; // relative to the root
        std::function<void(Library&)> change;
    };
    const auto profileStore = [](Library& library) { return RulesProfileStore(library.root / "A", [](auto&) {}); };
    const Case cases[] = {
        {"setting the active profile", "state.toml", [](Library& l) { l.store.setActiveProfile("A"); }},
        {"resetting the root state", "state.toml", [](Library& l) { l.store.resetRootMetadata(); }},
        {"creating the first profile", "state.toml", [](Library& l) { l.store.createProfile("New"); }},
        {"switching a general file off", "A/state.toml",
         [&](Library& l) { profileStore(l).setItemsEnabled({RulesGeneralRuleID::logging}, {}, {}, false); }},
        {"reordering rules", "A/Set/state.toml", [&](Library& l) { profileStore(l).reorderRules("Set", {"R"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        fs::create_directories(library.root / "A" / "Set");
        const fs::path outside = library.dir.path() / "outside.toml";
        writeText(outside, "# not the store's\n");
        fs::create_symlink(outside, library.root / c.link);

        EXPECT_ANY_THROW(c.change(library));
        EXPECT_EQ(readText(outside), "# not the store's\n");
        EXPECT_TRUE(fs::is_symlink(library.root / c.link));
    }
}

TEST(RulesLibraryStore, RenamingFollowsTheActiveProfile)
{
    Library library;
    library.makeProfiles({"Work", "Home"});
    library.store.setActiveProfile("Work");
    EXPECT_FALSE(library.store.renameProfile("Work", "Work"));
    EXPECT_EQ(kindOf([&] { library.store.renameProfile("Work", "work"); }), RulesError::Kind::profileAlreadyExists);
    EXPECT_EQ(kindOf([&] { library.store.renameProfile("Work", "HOME"); }), RulesError::Kind::profileAlreadyExists);
    EXPECT_TRUE(library.store.renameProfile("Work", "Office"));
    EXPECT_EQ(library.store.snapshot().persistedActiveProfileName, QStringLiteral("Office"));
    EXPECT_FALSE(library.store.renameProfile("Home", "House"));
    EXPECT_EQ(library.store.snapshot().profileNames, (QStringList {"House", "Office"}));
}

TEST(RulesLibraryStore, DeletingHandsTheFolderToTheRemover)
{
    Library library;
    library.makeProfiles({"A", "B", "C"});
    writeText(library.root / "B" / "logging.toml", "log = true\n");
    library.store.setActiveProfile("B");
    EXPECT_EQ(library.store.deleteProfile("B"), QStringLiteral("A"));
    EXPECT_EQ(readText(library.removed / "B" / "logging.toml"), "log = true\n");
    EXPECT_EQ(readText(library.root / "state.toml"), "");
    EXPECT_EQ(library.store.deleteProfile("C"), QStringLiteral("A"));
    EXPECT_EQ(library.store.deleteProfile("A"), std::nullopt);
    EXPECT_TRUE(tree(library.root).size() == 1); // state.toml only: no staging folder
}

TEST(RulesLibraryStore, AFailedRemovalPutsTheProfileBack)
{
    Library library;
    library.makeProfiles({"A", "B"});
    library.store.setActiveProfile("A");
    RulesLibraryStore failing(library.root,
                              [](const std::vector<RulesRemovedItem>&) { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.deleteProfile("A"), std::runtime_error);
    EXPECT_EQ(tree(library.root), (std::vector<std::string> {"A", "B", "state.toml"}));
    EXPECT_EQ(library.store.snapshot().persistedActiveProfileName, QStringLiteral("A"));
}

TEST(RulesProfileStore, InitializingReplacesTheContentAndRefusesFiles)
{
    Library library;
    const fs::path profile = library.root / "P";
    writeText(profile / "Old" / "Rule.toml", "x");
    writeText(profile / ".hidden", "h");
    RulesProfileStore store(profile, [&](const std::vector<RulesRemovedItem>& items) {
        // Parked beside the profile, in the rules root.
        for (const auto& item : items) {
            EXPECT_EQ(item.url.parent_path().parent_path().parent_path(), library.root);
            EXPECT_EQ(item.originalURL, profile / item.url.filename());
        }
        fs::create_directories(library.removed);
        for (const auto& item : items)
            fs::rename(item.url, library.removed / item.url.filename());
    });
    store.initializeProfile();
    EXPECT_EQ(tree(profile).size(), 9u);
    EXPECT_TRUE(fs::exists(library.removed / "Old" / "Rule.toml"));
    EXPECT_TRUE(fs::exists(library.removed / ".hidden"));
    EXPECT_EQ(tree(library.root).size(), 10u);

    writeText(library.root / "File", "f");
    EXPECT_EQ(kindOf([&] { RulesProfileStore(library.root / "File").initializeProfile(); }),
              RulesError::Kind::rulesStorageDirectoryMissing);
}

TEST(RulesProfileService, ReportsOnlyAStoredActiveProfileAndSerialisesCallers)
{
    TemporaryDirectory dir;
    const fs::path root = dir.path() / "rules";
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    RulesProfileService service {RulesLibraryStore(root)};
    EXPECT_EQ(service.fetchSnapshot(), (RulesProfileListSnapshot {{"A", "B"}, std::nullopt}));
    EXPECT_THROW(service.activateProfile("C"), RulesError);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&service, i] {
            for (int n = 0; n < 50; ++n) {
                service.activateProfile(i % 2 ? "A" : "B");
                const auto snapshot = service.fetchSnapshot();
                EXPECT_TRUE(snapshot.activeProfileName.has_value());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(service.fetchSnapshot().profileNames, (QStringList {"A", "B"}));
}

TEST(RulesProfileService, SharedServiceUsesTheRulesFolder)
{
    fs::create_directories(RulesStorageLocation::rulesRootDirectory() / "Default");
    EXPECT_EQ(RulesProfileService::shared().fetchSnapshot().profileNames, QStringList {"Default"});
    RulesProfileService::shared().activateProfile("Default");
    EXPECT_EQ(RulesProfileService::shared().fetchSnapshot().activeProfileName, QStringLiteral("Default"));
}

} // namespace
} // namespace vardun
