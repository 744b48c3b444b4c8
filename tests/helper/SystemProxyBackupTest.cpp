#include "helper/SystemProxyBackup.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vardun::helper;
using nlohmann::json;

namespace {

SystemProxyBackup twoServiceBackup()
{
    return {"set-1",
            {{"en0", {{"HTTPEnable", 0}}}, {"en1", {{"SOCKSEnable", 1}, {"SOCKSProxy", "10.0.0.1"}}}},
            {{"en0", {{"HTTPEnable", 1}, {"HTTPPort", 8080}}}, {"en1", {{"HTTPEnable", 1}}}}};
}

void expectSameBackup(const SystemProxyBackup& a, const SystemProxyBackup& b)
{
    EXPECT_EQ(a.networkSetID, b.networkSetID);
    EXPECT_EQ(a.originalConfigs, b.originalConfigs);
    EXPECT_EQ(a.appliedConfigs, b.appliedConfigs);
}

TEST(SystemProxyBackupTest, PropertyListRoundTrip)
{
    const SystemProxyBackup backup = twoServiceBackup();
    const auto back = SystemProxyBackup::fromPropertyList(backup.propertyList());
    ASSERT_TRUE(back);
    expectSameBackup(*back, backup);
}

TEST(SystemProxyBackupTest, PropertyListsThatAreNoBackup)
{
    const json valid = twoServiceBackup().propertyList();
    auto without = [&](const char* key) {
        json value = valid;
        value.erase(key);
        return value;
    };
    auto with = [&](const char* key, json replacement) {
        json value = valid;
        value[key] = std::move(replacement);
        return value;
    };
    const struct {
        const char* name;
        json value;
    } cases[] = {
        {"set ID a number", with("networkSetID", 7)},
        {"no set ID", without("networkSetID")},
        {"no applied configurations", without("appliedConfigs")},
        {"no original configurations", without("originalConfigs")},
        {"a service mapped to a string", with("originalConfigs", {{"en0", "x"}})},
        {"configurations an array", with("appliedConfigs", json::array())},
        {"empty", json::object()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SystemProxyBackup::fromPropertyList(c.value)) << c.name;

    // Other keys play no part.
    EXPECT_TRUE(SystemProxyBackup::fromPropertyList(with("comment", "kept")));
}

class BackupFileTest : public testing::Test {
protected:
    vardun::testing::TemporaryDirectory directory;
    BackupFile file {directory.path() / "helper" / "SystemProxyBackup.json"};
};

TEST_F(BackupFileTest, PersistsLoadsAndRemoves)
{
    // Removing when nothing is stored succeeds.
    EXPECT_NO_THROW(file.persist(std::nullopt));
    EXPECT_FALSE(file.load());

    file.persist(twoServiceBackup());
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto loaded = file.load();
    ASSERT_TRUE(loaded);
    expectSameBackup(*loaded, twoServiceBackup());

    file.persist(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    EXPECT_FALSE(file.load());
}

TEST_F(BackupFileTest, StoredValuesThatAreNotBackups)
{
    std::filesystem::create_directories(file.path().parent_path());

    // Not an object at all: no backup, and the file stays.
    for (const char* text : {"[1, 2]", "not json", "\"text\""}) {
        vardun::platform::writeFileAtomically(file.path(), text);
        EXPECT_FALSE(file.load()) << text;
        EXPECT_TRUE(std::filesystem::exists(file.path()));
    }

    // An object that is no backup is an error of its own.
    vardun::platform::writeFileAtomically(file.path(), R"({"networkSetID": "s", "originalConfigs": {}})");
    try {
        file.load();
        FAIL() << "loaded";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_STREQ(error.what(), kBackupInvalid);
    }
}

TEST_F(BackupFileTest, PersistFailureIsReported)
{
    // A folder standing where the file goes can be neither replaced nor removed.
    std::filesystem::create_directories(file.path());
    std::filesystem::create_directories(file.path() / "inside");
    for (const std::optional<SystemProxyBackup>& backup :
         {std::optional(twoServiceBackup()), std::optional<SystemProxyBackup>()}) {
        try {
            file.persist(backup);
            FAIL() << "persisted";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.code(), -1);
            EXPECT_STREQ(error.what(), kBackupNotSynchronized);
        }
    }
}

} // namespace
