// The recursive folder watcher on a real temporary folder: changes at every
// level, folders made or moved in later, a root that appears or is replaced,
// and no call after stop().

#include "platform/FolderWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vardun::platform::FolderWatcher;

namespace {

class FolderWatcherTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vardun-watch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "root";
    }
    void TearDown() override
    {
        watcher.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void watch()
    {
        FolderWatcher::Options options;
        options.quiet = std::chrono::milliseconds(50);
        options.longest = std::chrono::milliseconds(500);
        watcher = std::make_unique<FolderWatcher>(
            root,
            [this](const FolderWatcher::Changes& changes) {
                std::lock_guard lock(mutex);
                ++calls;
                for (const auto& path : changes.paths)
                    seen.push_back(path);
                changed.notify_all();
            },
            options);
    }

    static void write(const fs::path& file, std::string_view text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // Waits for a call that names `path`; a generous bound so that a loaded
    // machine does not fail it.
    bool reported(const fs::path& path)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return std::find(seen.begin(), seen.end(), path) != seen.end(); });
    }

    void forget()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }

    fs::path base;
    fs::path root;
    std::unique_ptr<FolderWatcher> watcher;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fs::path> seen;
    int calls = 0;
};

TEST_F(FolderWatcherTest, ChangesAtEveryLevelAndInFoldersMadeLater)
{
    write(root / "a.toml", "1");
    write(root / "Set" / "Deep" / "b.toml", "1");
    watch();
    EXPECT_EQ(watcher->watchedFolders(), 3u);

    write(root / "Set" / "Deep" / "b.toml", "2");
    EXPECT_TRUE(reported(root / "Set" / "Deep" / "b.toml"));

    // A folder made after the start, then a file in it once the folder has
    // been reported: only a watch on the new folder sees that file.
    fs::create_directory(root / "New");
    ASSERT_TRUE(reported(root / "New"));
    write(root / "New" / "c.toml", "1");
    EXPECT_TRUE(reported(root / "New" / "c.toml"));

    // A tree moved in whole is watched at every level.
    write(base / "outside" / "Inner" / "d.toml", "1");
    fs::rename(base / "outside", root / "Moved");
    ASSERT_TRUE(reported(root / "Moved"));
    write(root / "Moved" / "Inner" / "d.toml", "2");
    EXPECT_TRUE(reported(root / "Moved" / "Inner" / "d.toml"));
    EXPECT_EQ(watcher->watchedFolders(), 6u);

    // Saved through a temporary file and a rename, as editors save.
    write(root / ".a.toml.swp", "3");
    fs::rename(root / ".a.toml.swp", root / "a.toml");
    EXPECT_TRUE(reported(root / "a.toml"));
}

TEST_F(FolderWatcherTest, FoldersMovedOutAreNoLongerWatched)
{
    write(root / "Set" / "a.toml", "1");
    watch();
    fs::rename(root / "Set", base / "away");
    ASSERT_TRUE(reported(root / "Set"));
    EXPECT_EQ(watcher->watchedFolders(), 1u);
    forget();
    write(base / "away" / "a.toml", "2");
    write(root / "marker", "1"); // a change that is reported, after the one that must not be
    ASSERT_TRUE(reported(root / "marker"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), root / "Set" / "a.toml"), 0);
}

TEST_F(FolderWatcherTest, ARootThatAppearsLaterOrIsReplaced)
{
    watch(); // neither the root nor anything in it exists yet
    EXPECT_EQ(watcher->watchedFolders(), 0u);
    write(base / "staging" / "Set" / "a.toml", "1");
    fs::rename(base / "staging", root);
    ASSERT_TRUE(reported(root));
    write(root / "Set" / "a.toml", "2");
    EXPECT_TRUE(reported(root / "Set" / "a.toml"));

    // Replaced by another folder: the new one is watched, the old one no longer.
    write(base / "next" / "b.toml", "1");
    fs::rename(root, base / "old");
    fs::rename(base / "next", root);
    forget();
    write(root / "b.toml", "2");
    EXPECT_TRUE(reported(root / "b.toml"));
    forget();
    write(base / "old" / "Set" / "a.toml", "3");
    write(root / "marker", "1");
    ASSERT_TRUE(reported(root / "marker"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), root / "Set" / "a.toml"), 0);
}

TEST_F(FolderWatcherTest, ARootBelowFoldersThatDoNotExistYet)
{
    root = base / "a" / "b" / "root";
    watch();
    write(root / "x.toml", "1"); // made level by level
    ASSERT_TRUE(reported(base / "a"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (watcher->watchedFolders() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(watcher->watchedFolders(), 1u);
    write(root / "x.toml", "2");
    EXPECT_TRUE(reported(root / "x.toml"));
}

TEST_F(FolderWatcherTest, NoCallAfterStop)
{
    fs::create_directories(root);
    watch();
    write(root / "a.toml", "1");
    watcher->stop();
    const int callsAtStop = [&] {
        std::lock_guard lock(mutex);
        return calls;
    }();
    write(root / "b.toml", "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, callsAtStop);
    EXPECT_EQ(watcher->watchedFolders(), 0u);
    watcher->stop(); // twice is fine
}

} // namespace
