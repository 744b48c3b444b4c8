#include "platform/AtomicFile.h"
#include "platform/SecretStoreFile.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/SecretStoreTestNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace vardun::platform {
namespace {

using testing::ScopedEnv;
using testing::TemporaryDirectory;

using secretstoretest::kService;

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::filesystem::path> brokenCopies(const std::filesystem::path& file)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-"))
            found.push_back(entry.path());
    return found;
}

class SecretStoreFileTest : public ::testing::Test {
protected:
    TemporaryDirectory dir_;
    std::filesystem::path file_ = dir_.path() / "Vardun" / "secrets.json";
};

TEST_F(SecretStoreFileTest, OnlyTheOwnerCanReadTheFileOrItsFolder)
{
    ScopedEnv dataHome("XDG_DATA_HOME", (dir_.path() / "data").string());
    const auto umask = ::umask(0); // The modes must not depend on the umask.
    SecretStoreFile store;
    store.write(kService, "PrivateKeyPassphrase", "passphrase");
    ::umask(umask);

    const auto expected = dir_.path() / "data" / "Vardun" / "secrets.json";
    EXPECT_EQ(store.path(), expected);
    EXPECT_EQ(modeOf(expected.parent_path()), 0700u);
    EXPECT_EQ(modeOf(expected), 0600u);
    // Still so after the file was replaced.
    store.write(kService, "external-proxy.http", "password");
    EXPECT_EQ(modeOf(expected), 0600u);
}

TEST_F(SecretStoreFileTest, ABrokenFileIsMovedAsideAndNeverOverwritten)
{
    enum class Call { read, write, remove };
    const struct {
        const char* name;
        std::string text;
        Call call;
    } cases[] = {
        {"not JSON", "{\"items\": {\"com.vardunapp.Vardun\": ", Call::read},
        {"empty file", "", Call::write},
        {"not an object", "[1, 2, 3]", Call::remove},
        {"items not an object", "{\"version\": 1, \"items\": []}", Call::read},
        {"data not text", "{\"items\": {\"s\": {\"a\": 5}}}", Call::write},
        {"data not base64", "{\"items\": {\"s\": {\"a\": \"not base64!\"}}}", Call::remove},
        {"base64 with stray bits", "{\"items\": {\"s\": {\"a\": \"YR==\"}}}", Call::read},
        {"accounts not an object", "{\"items\": {\"s\": \"a\"}}", Call::read},
        {"choice not true or false", "{\"chosenOverSecretService\": \"yes\"}", Call::write},
        {"record not an object", "{\"lastKeptIn\": []}", Call::read},
        {"record of a service not an object", "{\"lastKeptIn\": {\"s\": 1}}", Call::write},
        {"record of an unknown place", "{\"lastKeptIn\": {\"s\": {\"a\": \"cloud\"}}}", Call::read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file_.parent_path());
        std::filesystem::create_directories(file_.parent_path());
        writeText(file_, c.text);
        SecretStoreFile store(file_);

        std::string description;
        try {
            switch (c.call) {
            case Call::read:
                store.read(kService, "a");
                break;
            case Call::write:
                store.write(kService, "a", "new");
                break;
            case Call::remove:
                store.remove(kService, "a");
                break;
            }
            ADD_FAILURE() << "no error";
        } catch (const SecretStoreError& e) {
            EXPECT_EQ(e.kind(), SecretStoreError::Kind::failure);
            description = e.what();
        }
        const auto copies = brokenCopies(file_);
        ASSERT_EQ(copies.size(), 1u) << description;
        EXPECT_EQ(readFile(copies[0]), c.text);
        EXPECT_NE(description.find(copies[0].string()), std::string::npos) << description;
        EXPECT_FALSE(std::filesystem::exists(file_)) << "the failing call must not write";

        // Later calls start afresh and leave the user's copy alone.
        EXPECT_EQ(store.read(kService, "a"), std::nullopt);
        store.write(kService, "a", "fresh");
        EXPECT_EQ(store.read(kService, "a"), "fresh");
        EXPECT_EQ(readFile(copies[0]), c.text);
    }
}

// The user's choice of the file over the Secret Service lives in the file,
// through every change of its items.
TEST_F(SecretStoreFileTest, TheChoiceOfTheFileIsKeptWithTheItems)
{
    SecretStoreFile store(file_);
    EXPECT_FALSE(store.isChosen()) << "no file";
    store.write(kService, "a", "one");
    EXPECT_FALSE(store.isChosen());
    store.markChosen();
    store.write(kService, "b", "two");
    EXPECT_TRUE(store.remove(kService, "a"));
    EXPECT_TRUE(SecretStoreFile(file_).isChosen());
    EXPECT_EQ(store.read(kService, "b"), "two");
    EXPECT_NE(readFile(file_).find("\"chosenOverSecretService\": true"), std::string::npos);

    std::filesystem::remove(file_);
    store.markChosen();
    EXPECT_TRUE(store.isChosen()) << "made with the file";
    EXPECT_EQ(store.items().size(), 0u);
}

// Where each item was last kept survives restarts, so that a run without a
// Secret Service tells an item kept there from one that is gone.
TEST_F(SecretStoreFileTest, TheFileRecordsWhereEachItemWasLastKept)
{
    SecretStoreFile store(file_);
    EXPECT_EQ(store.lastKeptIn(kService, "PrivateKeyPassphrase"), SecretLocation::unknown) << "no file";
    store.recordKeptBySecretService(kService, "PrivateKeyPassphrase");
    store.write(kService, "external-proxy.http", "in the file");
    EXPECT_EQ(SecretStoreFile(file_).lastKeptIn(kService, "PrivateKeyPassphrase"), SecretLocation::secretService);
    EXPECT_EQ(SecretStoreFile(file_).lastKeptIn(kService, "external-proxy.http"), SecretLocation::file);
    EXPECT_EQ(store.lastKeptIn("com.example.Other", "external-proxy.http"), SecretLocation::unknown);
    EXPECT_EQ(store.items().size(), 1u) << "a record is not an item";

    // A removed item was last kept in the file: it is gone, not elsewhere.
    EXPECT_TRUE(store.remove(kService, "external-proxy.http"));
    EXPECT_EQ(store.lastKeptIn(kService, "external-proxy.http"), SecretLocation::file);

    // Handed to the Secret Service, the file's copy is stale and goes.
    store.write(kService, "PrivateKeyPassphrase", "written without the service");
    EXPECT_EQ(store.lastKeptIn(kService, "PrivateKeyPassphrase"), SecretLocation::file);
    store.recordKeptBySecretService(kService, "PrivateKeyPassphrase");
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), std::nullopt);
    EXPECT_EQ(store.lastKeptIn(kService, "PrivateKeyPassphrase"), SecretLocation::secretService);

    // Recording what is recorded already leaves the file alone.
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    store.recordKeptBySecretService(kService, "PrivateKeyPassphrase");
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(readFile(file_).find("\"lastKeptIn\""), std::string::npos);
}

// Each write and removal is dated, so that a move keeps the later copy; an
// item from before times were kept is the oldest of all, whatever the
// file's modification time, and stays so through later writes of the file.
TEST_F(SecretStoreFileTest, WritesAndRemovalsAreDated)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    using Clock = std::chrono::system_clock;
    std::filesystem::create_directories(file_.parent_path());
    writeText(file_, R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "b2xk"}}})");
    SecretStoreFile store(file_);
    const auto before = floor<seconds>(Clock::now());
    store.write(kService, "external-proxy.http", "written");
    store.write(kService, "external-proxy.https", "to be cleared");
    EXPECT_TRUE(store.remove(kService, "external-proxy.https"));
    EXPECT_FALSE(store.remove(kService, "external-proxy.socks")) << "nothing held, the removal still dated";

    std::map<std::string, SecretStoreFile::Entry> entries;
    for (const auto& entry : SecretStoreFile(file_).entries())
        entries.emplace(entry.account, entry);
    ASSERT_EQ(entries.size(), 4u);
    const auto within = [&](Clock::time_point at) { return at >= before && at <= Clock::now(); };
    EXPECT_EQ(entries.at("PrivateKeyPassphrase").at, Clock::time_point {});
    EXPECT_EQ(entries.at("PrivateKeyPassphrase").data, "old");
    EXPECT_EQ(entries.at("PrivateKeyPassphrase").keptIn, SecretLocation::unknown);
    EXPECT_EQ(entries.at("external-proxy.http").keptIn, SecretLocation::file);
    EXPECT_EQ(entries.at("external-proxy.http").data, "written");
    EXPECT_TRUE(within(entries.at("external-proxy.http").at));
    EXPECT_EQ(entries.at("external-proxy.https").data, std::nullopt);
    EXPECT_TRUE(within(entries.at("external-proxy.https").at));
    EXPECT_EQ(entries.at("external-proxy.socks").data, std::nullopt);
    EXPECT_EQ(store.readDated(kService, "PrivateKeyPassphrase")->modified, entries.at("PrivateKeyPassphrase").at);
    EXPECT_EQ(modeOf(file_), 0600u);

    // Written again, an item is no longer removed; a move that settled a
    // copy the file changed since leaves the newer one.
    store.write(kService, "external-proxy.https", "set again");
    EXPECT_EQ(store.read(kService, "external-proxy.https"), "set again");
    store.recordMoved(entries.at("external-proxy.https"));
    EXPECT_EQ(store.read(kService, "external-proxy.https"), "set again");
    store.recordMoved(entries.at("external-proxy.http"));
    EXPECT_EQ(store.read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_EQ(store.lastKeptIn(kService, "external-proxy.http"), SecretLocation::secretService);
    EXPECT_EQ(store.entries().size(), 3u);
}

TEST_F(SecretStoreFileTest, StoresOnTheSameFileSeeEachOthersWrites)
{
    SecretStoreFile first(file_);
    SecretStoreFile second(file_);
    first.write(kService, "external-proxy.http", "from first");
    EXPECT_EQ(second.read(kService, "external-proxy.http"), "from first");
    second.write(kService, "external-proxy.http", "from second");
    second.write(kService, "external-proxy.socks", "socks");
    EXPECT_EQ(first.read(kService, "external-proxy.http"), "from second");
    EXPECT_TRUE(first.remove(kService, "external-proxy.http"));
    EXPECT_EQ(second.read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_FALSE(second.remove(kService, "external-proxy.http"));
    EXPECT_EQ(second.read(kService, "external-proxy.socks"), "socks");
}

TEST_F(SecretStoreFileTest, ConcurrentWritersOnTheSameFileLoseNothing)
{
    // One store object per thread, as separate processes would have.
    constexpr int threads = 4;
    constexpr int writesEach = 25;
    std::vector<std::thread> workers;
    std::atomic<int> errors = 0;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            SecretStoreFile store(file_);
            for (int i = 0; i < writesEach; ++i) {
                try {
                    store.write(kService, "account-" + std::to_string(t) + "-" + std::to_string(i), "data");
                } catch (const SecretStoreError&) {
                    ++errors;
                }
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(errors, 0);
    SecretStoreFile store(file_);
    int missing = 0;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < writesEach; ++i)
            missing += !store.read(kService, "account-" + std::to_string(t) + "-" + std::to_string(i)).has_value();
    EXPECT_EQ(missing, 0);
}

TEST_F(SecretStoreFileTest, RemovingFromAMissingFileCreatesNothing)
{
    SecretStoreFile store(file_);
    EXPECT_FALSE(store.remove(kService, "external-proxy.http"));
    EXPECT_FALSE(std::filesystem::exists(file_.parent_path()));
}

TEST_F(SecretStoreFileTest, NamesThatAreNotUtf8AreRefusedWithoutHarm)
{
    SecretStoreFile store(file_);
    store.write(kService, "kept", "data");
    EXPECT_THROW(store.write(kService, std::string("bad\xff"), "x"), SecretStoreError);
    EXPECT_EQ(store.read(kService, "kept"), "data");
}

} // namespace
} // namespace vardun::platform
