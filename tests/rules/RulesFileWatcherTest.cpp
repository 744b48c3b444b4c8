#include "rules/RulesFileWatcher.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::spinUntil;
using testing::TemporaryDirectory;
using testing::writeText;

// A watcher on "rules" in a temporary folder, counting the events that
// reach the main loop.
struct WatchedRules {
    TemporaryDirectory dir;
    fs::path root = dir.path() / "rules";
    std::unique_ptr<RulesFileWatcher> watcher;
    int events = 0;
    AnyCancellable subscription;

    explicit WatchedRules(bool makeRoot = true)
    {
        if (makeRoot)
            fs::create_directories(root / "Profile" / "Set");
        watcher = std::make_unique<RulesFileWatcher>(root);
        subscription = watcher->events().sink([this](const std::monostate&) { ++events; });
        watcher->start();
    }

    // Waits for the next event; false when none came.
    bool nextEvent()
    {
        const int before = events;
        return spinUntil([&] { return events > before; });
    }
    // Waits until the watcher has judged a batch after `seen`.
    bool nextBatch(size_t seen)
    {
        return spinUntil([&] { return watcher->batchesSeen() > seen; });
    }
};

TEST(RulesFileWatcher, TheFingerprintSeesWhatMatters)
{
    TemporaryDirectory dir;
    const fs::path root = dir.path() / "rules";
    writeText(root / "P" / "Set" / "Rule.TOML", "a = 1\n");
    writeText(root / "P" / "state.toml", "\n");
    const auto base = RulesFileWatcher::fingerprint(root);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool matters;
    };
    const Case cases[] = {
        {"an editor's swap file", [&] { writeText(root / "P" / "Set" / ".Rule.TOML.swp", "x"); }, false},
        {"a file of another kind", [&] { writeText(root / "P" / "notes.txt", "x"); }, false},
        {"permissions only", [&] { fs::permissions(root / "P" / "Set" / "Rule.TOML", fs::perms::owner_read); }, false},
        {"a rule written", [&] { writeText(root / "P" / "Set" / "Rule.TOML", "a = 22\n"); }, true},
        {"a state file replaced", [&] { writeText(root / "P" / "state.toml", "\n"); }, true},
        {"a folder made", [&] { fs::create_directory(root / "P" / "New"); }, true},
        {"a folder renamed", [&] { fs::rename(root / "P" / "Set", root / "P" / "Renamed"); }, true},
        {"a rule removed", [&] { fs::remove(root / "P" / "Set" / "Rule.TOML"); }, true},
        {"the root removed", [&] { fs::remove_all(root); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        writeText(root / "P" / "Set" / "Rule.TOML", "a = 1\n");
        writeText(root / "P" / "state.toml", "\n");
        const auto before = RulesFileWatcher::fingerprint(root);
        c.change();
        EXPECT_EQ(RulesFileWatcher::fingerprint(root) != before, c.matters);
    }
    EXPECT_EQ(base.count("P/Set/Rule.TOML"), 1u);
    EXPECT_EQ(base.count("P/Set"), 1u);

    // A link is an entry of its own name, not its target's.
    writeText(root / "P" / "Set" / "Rule.TOML", "a = 1\n");
    writeText(root / "P" / "state.toml", "\n");
    const auto unlinked = RulesFileWatcher::fingerprint(root);
    fs::create_symlink("Rule.TOML", root / "P" / "Set" / "Link.toml");
    writeText(dir.path() / "outside.toml", "\n");
    fs::create_symlink(dir.path() / "outside.toml", root / "P" / "Out.toml");
    const auto linked = RulesFileWatcher::fingerprint(root);
    ASSERT_EQ(linked.count("P/Set/Link.toml"), 1u);
    EXPECT_EQ(linked.at("P/Set/Link.toml").type, fs::file_type::symlink);
    EXPECT_EQ(linked.at("P/Set/Rule.TOML"), unlinked.at("P/Set/Rule.TOML"));
    ASSERT_EQ(linked.count("P/Out.toml"), 1u);
    EXPECT_EQ(linked.at("P/Out.toml").type, fs::file_type::symlink);
    EXPECT_EQ(linked.size(), unlinked.size() + 2);
}

TEST(RulesFileWatcher, ABurstOfSavesIsOneEvent)
{
    WatchedRules rules;
    for (int i = 0; i < 10; ++i)
        writeText(rules.root / "Profile" / "Set" / "Rules.TOML", "n = " + std::to_string(i) + "\n");
    ASSERT_TRUE(rules.nextEvent());
    // Whatever came of the burst came before that event: the next one is the marker's.
    fs::create_directory(rules.root / "Profile" / "Marker");
    ASSERT_TRUE(rules.nextEvent());
    EXPECT_EQ(rules.events, 2);
}

TEST(RulesFileWatcher, EditorsSavingThroughATemporaryFile)
{
    WatchedRules rules;
    const fs::path rule = rules.root / "Profile" / "Set" / "Rule.toml";
    writeText(rule, "a = 1\n");
    ASSERT_TRUE(rules.nextEvent());
    // As vim does: a probe file, a backup by renaming, the new file, the backup gone.
    writeText(rules.root / "Profile" / "Set" / "4913", "");
    fs::remove(rules.root / "Profile" / "Set" / "4913");
    fs::rename(rule, rules.root / "Profile" / "Set" / "Rule.toml~");
    writeText(rule, "a = 2\n");
    fs::remove(rules.root / "Profile" / "Set" / "Rule.toml~");
    ASSERT_TRUE(rules.nextEvent());
    // As others do: a temporary file renamed over it.
    writeText(rules.root / "Profile" / "Set" / ".Rule.toml.tmp", "a = 3\n");
    fs::rename(rules.root / "Profile" / "Set" / ".Rule.toml.tmp", rule);
    ASSERT_TRUE(rules.nextEvent());
}

TEST(RulesFileWatcher, FoldersMadeRenamedAndRemoved)
{
    WatchedRules rules;
    fs::create_directories(rules.root / "Profile" / "Deep" / "Deeper");
    ASSERT_TRUE(rules.nextEvent());
    // A folder made later is watched too.
    writeText(rules.root / "Profile" / "Deep" / "Deeper" / "Rule.toml", "x = 1\n");
    ASSERT_TRUE(rules.nextEvent());
    fs::rename(rules.root / "Profile" / "Deep", rules.root / "Profile" / "Moved");
    ASSERT_TRUE(rules.nextEvent());
    fs::remove_all(rules.root / "Profile" / "Moved");
    ASSERT_TRUE(rules.nextEvent());
}

TEST(RulesFileWatcher, WhatDoesNotMatterSendsNothing)
{
    WatchedRules rules;
    writeText(rules.root / "Profile" / "Set" / "Rule.toml", "x = 1\n");
    ASSERT_TRUE(rules.nextEvent());
    const size_t accepted = rules.watcher->batchesAccepted();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"swap files", [&] { writeText(rules.root / "Profile" / "Set" / ".Rule.toml.swp", "s"); }},
        {"a stray file", [&] { writeText(rules.root / "Profile" / ".DS_Store", "d"); }},
        {"permissions", [&] { ::chmod((rules.root / "Profile" / "Set" / "Rule.toml").c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t seen = rules.watcher->batchesSeen();
        c.change();
        ASSERT_TRUE(rules.nextBatch(seen));
        EXPECT_EQ(rules.watcher->batchesAccepted(), accepted);
    }
}

TEST(RulesFileWatcher, TheRootRemovedAndMadeAgain)
{
    WatchedRules rules(false);
    fs::create_directories(rules.root);
    ASSERT_TRUE(rules.nextEvent());
    writeText(rules.root / "state.toml", "\n");
    ASSERT_TRUE(rules.nextEvent());
    fs::rename(rules.root, rules.dir.path() / "moved");
    ASSERT_TRUE(rules.nextEvent());
    fs::create_directories(rules.root / "Profile");
    ASSERT_TRUE(rules.nextEvent());
    writeText(rules.root / "Profile" / "logging.toml", "log = true\n");
    ASSERT_TRUE(rules.nextEvent());
    // A second start changes nothing.
    rules.watcher->start();
    EXPECT_TRUE(rules.watcher->isStarted());
}

} // namespace
} // namespace vardun
