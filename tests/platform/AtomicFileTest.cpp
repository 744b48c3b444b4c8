#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

namespace vardun::platform {
namespace {

namespace fs = std::filesystem;
using vardun::testing::TemporaryDirectory;

// A folder holding one file whose text names the folder's generation.
void makeFolder(const fs::path& dir, const std::string& text)
{
    fs::create_directories(dir);
    writeFileAtomically(dir / "pem", text);
}

std::string folderText(const fs::path& dir)
{
    return readFile(dir / "pem");
}

// The names in `dir`, sorted.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Turns the switch off again whatever the test does.
struct WithoutExchange {
    explicit WithoutExchange(bool on) { setDirectoryExchangeUnsupportedForTesting(on); }
    ~WithoutExchange() { setDirectoryExchangeUnsupportedForTesting(false); }
};

TEST(WriteFileAtomically, ALinkIsFollowedOrRefused)
{
    TemporaryDirectory tmp;
    const fs::path target = tmp.path() / "elsewhere" / "target";
    fs::create_directories(target.parent_path());
    writeFileAtomically(target, "target");
    const fs::path dir = tmp.path() / "dir";
    fs::create_directories(dir);
    fs::create_symlink(target, dir / "link");

    // The plain write keeps the link and replaces what it points to.
    writeFileAtomically(dir / "link", "through");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(target), "through");

    try {
        writeFileAtomicallyNoFollow(dir / "link", "refused");
        FAIL() << "wrote through a link";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errorNumber(), ELOOP);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(target), "through");
    EXPECT_EQ(namesIn(dir), std::vector<std::string> {"link"}) << "no temporary file left";

    writeFileAtomicallyNoFollow(dir / "file", "new");
    writeFileAtomicallyNoFollow(dir / "file", "replaced");
    EXPECT_EQ(readFile(dir / "file"), "replaced");
}

TEST(ReplaceDirectory, TheNewFolderTakesThePlaceWithOrWithoutNameExchange)
{
    for (const bool unsupported : {false, true}) {
        for (const bool hadOne : {true, false}) {
            SCOPED_TRACE(std::string(unsupported ? "three renames" : "exchange") + (hadOne ? ", replacing" : ", new"));
            TemporaryDirectory tmp;
            const WithoutExchange mode(unsupported);
            const fs::path target = tmp.path() / "CA";
            const fs::path staged = tmp.path() / "CA.new";
            if (hadOne)
                makeFolder(target, "old");
            makeFolder(staged, "new");

            replaceDirectory(staged, target);

            EXPECT_EQ(folderText(target), "new");
            if (hadOne) {
                EXPECT_EQ(folderText(staged), "old") << "the old folder ends where the new one was";
                EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string> {"CA", "CA.new"}));
            } else {
                EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string> {"CA"});
            }
            EXPECT_FALSE(recoverReplacedDirectory(target));
        }
    }
}

TEST(ReplaceDirectory, WithoutNameExchangeAFailedMoveInPutsTheOldFolderBack)
{
    TemporaryDirectory tmp;
    const WithoutExchange mode(true);
    const fs::path target = tmp.path() / "CA";
    makeFolder(target, "old");
    // The staged folder vanished: the rename aside succeeds, the move-in fails.
    try {
        replaceDirectory(tmp.path() / "CA.new", target);
        FAIL() << "a missing folder replaced the old one";
    } catch (const FileError& e) {
        EXPECT_EQ(e.errorNumber(), ENOENT);
    }
    EXPECT_EQ(folderText(target), "old");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string> {"CA"}) << "nothing left aside";
}

TEST(RecoverReplacedDirectory, LeftoversOfAnInterruptedReplacement)
{
    struct Case {
        const char* name;
        // Prepares the folder of the target "CA" as a replacement cut short left it.
        std::function<void(const fs::path&)> prepare;
        bool movedBack;
        std::optional<std::string> target; // the text at "CA" afterwards; none: missing
        std::vector<std::string> names;    // what the folder holds afterwards
    };
    const std::vector<Case> cases {
        {"nothing left aside", [](const fs::path& d) { makeFolder(d / "CA", "current"); }, false, "current", {"CA"}},
        {"no target and nothing aside", [](const fs::path&) {}, false, std::nullopt, {}},
        {"only the copy aside",
         [](const fs::path& d) { makeFolder(d / ".CA.old-k3j2h1g0", "old"); },
         true,
         "old",
         {"CA"}},
        {"crash after the rename aside: the new folder still staged",
         [](const fs::path& d) {
             makeFolder(d / ".CA.old-k3j2h1g0", "old");
             makeFolder(d / "CA.new", "new");
         },
         true,
         "old",
         {"CA", "CA.new"}},
        {"crash after the move-in: the copy aside and the target",
         [](const fs::path& d) {
             makeFolder(d / "CA", "new");
             makeFolder(d / ".CA.old-k3j2h1g0", "old");
         },
         false,
         "new",
         {"CA"}},
        {"two copies aside: the newer comes back",
         [](const fs::path& d) {
             makeFolder(d / ".CA.old-aaaaaaaa", "older");
             // The rename aside changes a folder's status time: rename the
             // newer one aside later.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             makeFolder(d / "staging", "newer");
             fs::rename(d / "staging", d / ".CA.old-zzzzzzz0");
         },
         true,
         "newer",
         {"CA"}},
        {"names of other folders are left alone",
         [](const fs::path& d) {
             makeFolder(d / ".CAB.old-k3j2h1g0", "other");
             makeFolder(d / "CA.old-k3j2h1g0", "other");
             makeFolder(d / ".CA.old-", "other");
         },
         false,
         std::nullopt,
         {".CA.old-", ".CAB.old-k3j2h1g0", "CA.old-k3j2h1g0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory tmp;
        c.prepare(tmp.path());
        EXPECT_EQ(recoverReplacedDirectory(tmp.path() / "CA"), c.movedBack);
        if (c.target)
            EXPECT_EQ(folderText(tmp.path() / "CA"), *c.target);
        else
            EXPECT_FALSE(fs::exists(tmp.path() / "CA"));
        EXPECT_EQ(namesIn(tmp.path()), c.names);
    }
}

} // namespace
} // namespace vardun::platform
