#include "platform/SecretStore.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/SecretStoreMemory.h"
#include "tests/platform/PrivateSecretService.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/SecretStoreTestNames.h"

#include <gtest/gtest.h>

#include <optional>

namespace vardun::platform {
namespace {

using testing::PrivateSecretService;
using testing::ScopedEnv;
using testing::TemporaryDirectory;

using secretstoretest::kService;

enum class Backend { memory, file, libsecret };

const char* toString(Backend backend)
{
    switch (backend) {
    case Backend::memory:
        return "Memory";
    case Backend::file:
        return "File";
    case Backend::libsecret:
        return "Libsecret";
    }
    return "Unknown";
}

void PrintTo(Backend backend, std::ostream* out)
{
    *out << toString(backend);
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return toString(info.param);
}

// Every store keeps the same promises; the libsecret one runs against a real
// GNOME Keyring on a private bus.
class SecretStoreContractTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        switch (GetParam()) {
        case Backend::memory:
            store_ = std::make_shared<SecretStoreMemory>();
            break;
        case Backend::file:
            store_ = std::make_shared<SecretStoreFile>(dir_.path() / "Vardun" / "secrets.json");
            break;
        case Backend::libsecret:
            if (const auto missing = PrivateSecretService::missingBinaries(); !missing.empty())
                VARDUN_SKIP_NOT_INSTALLED() << missing;
            keyring_.emplace();
            keyring_->startKeyring();
            bus_.emplace("DBUS_SESSION_BUS_ADDRESS", keyring_->address());
            store_ = std::make_shared<SecretStoreLibsecret>();
            break;
        }
    }

    SecretStore& store() { return *store_; }

    TemporaryDirectory dir_;
    std::optional<PrivateSecretService> keyring_;
    std::optional<ScopedEnv> bus_;
    std::shared_ptr<SecretStore> store_;
};

TEST_P(SecretStoreContractTest, MissingItemReadsAsNothingAndIsNotRemoved)
{
    EXPECT_EQ(store().read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_FALSE(store().remove(kService, "external-proxy.http"));
}

TEST_P(SecretStoreContractTest, DataRoundTripsByteForByte)
{
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    const struct {
        const char* account;
        std::string data;
    } cases[] = {
        {"external-proxy.http", "s3cret"},
        {"external-proxy.https", "pässwörd ☃ 密码"},
        {"external-proxy.socks", ""},
        {"PrivateKeyPassphrase", everyByte},
        {"binary-with-nul", std::string("a\0b\0\xff\xfe", 6)},
        {"long", std::string(20000, 'x') + "end"},
        {"kønto ☃", "non-ASCII account"},
    };
    for (const auto& c : cases)
        store().write(kService, c.account, c.data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        const auto read = store().read(kService, c.account);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.data);
    }
}

TEST_P(SecretStoreContractTest, WriteReplacesTheItem)
{
    store().write(kService, "external-proxy.http", "first");
    store().write(kService, "external-proxy.http", "second, longer than the first");
    EXPECT_EQ(store().read(kService, "external-proxy.http"), "second, longer than the first");
    store().write(kService, "external-proxy.http", "3");
    EXPECT_EQ(store().read(kService, "external-proxy.http"), "3");
    // One item, not three: a single removal leaves nothing behind.
    EXPECT_TRUE(store().remove(kService, "external-proxy.http"));
    EXPECT_EQ(store().read(kService, "external-proxy.http"), std::nullopt);
}

TEST_P(SecretStoreContractTest, RemoveReportsWhetherAnItemExisted)
{
    store().write(kService, "PrivateKeyPassphrase", "passphrase");
    EXPECT_TRUE(store().remove(kService, "PrivateKeyPassphrase"));
    EXPECT_FALSE(store().remove(kService, "PrivateKeyPassphrase"));
    EXPECT_EQ(store().read(kService, "PrivateKeyPassphrase"), std::nullopt);
    store().write(kService, "PrivateKeyPassphrase", "again");
    EXPECT_EQ(store().read(kService, "PrivateKeyPassphrase"), "again");
}

TEST_P(SecretStoreContractTest, ItemsAreKeyedByServiceAndAccount)
{
    store().write(kService, "external-proxy.http", "a");
    store().write(kService, "external-proxy.https", "b");
    store().write("com.example.Other", "external-proxy.http", "c");
    // Prefixes of one another must not match either.
    store().write(kService, "external-proxy.http.backup", "d");
    store().write("com.vardunapp", "external-proxy.http", "e");

    EXPECT_EQ(store().read(kService, "external-proxy.http"), "a");
    EXPECT_EQ(store().read(kService, "external-proxy.https"), "b");
    EXPECT_EQ(store().read("com.example.Other", "external-proxy.http"), "c");
    EXPECT_EQ(store().read(kService, "external-proxy.http.backup"), "d");
    EXPECT_EQ(store().read("com.vardunapp", "external-proxy.http"), "e");
    EXPECT_EQ(store().read("com.example.Other", "external-proxy.https"), std::nullopt);

    EXPECT_TRUE(store().remove(kService, "external-proxy.http"));
    EXPECT_EQ(store().read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_EQ(store().read(kService, "external-proxy.https"), "b");
    EXPECT_EQ(store().read("com.example.Other", "external-proxy.http"), "c");
    EXPECT_EQ(store().read(kService, "external-proxy.http.backup"), "d");
    EXPECT_EQ(store().read("com.vardunapp", "external-proxy.http"), "e");
}

// A move between stores keeps the newer copy by these times, in whole
// seconds (the Secret Service keeps no finer ones).
TEST_P(SecretStoreContractTest, AnItemIsDatedByItsLastWrite)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    using std::chrono::system_clock;
    const auto before = floor<seconds>(system_clock::now());
    store().write(kService, "external-proxy.http", "first");
    const auto first = store().readDated(kService, "external-proxy.http");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->data, "first");
    EXPECT_GE(floor<seconds>(first->modified), before);
    EXPECT_LE(first->modified, system_clock::now());

    // A later write, in a later second, dates the item anew.
    ASSERT_TRUE(
        testing::spinUntil([&] { return floor<seconds>(system_clock::now()) > floor<seconds>(first->modified); }));
    store().write(kService, "external-proxy.http", "second");
    const auto second = store().readDated(kService, "external-proxy.http");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->data, "second");
    EXPECT_GT(floor<seconds>(second->modified), floor<seconds>(first->modified));
    EXPECT_FALSE(store().readDated(kService, "external-proxy.https").has_value());
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreContractTest,
                         ::testing::Values(Backend::memory, Backend::file, Backend::libsecret), backendName);

// shared() decides once per process; each test resets it and the environment
// it decides from.
class SharedSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::setSharedForTesting(nullptr); }
    void TearDown() override
    {
        SecretStore::setSharedForTesting(nullptr);
        SecretStore::setSecretServiceAccessForTesting(std::nullopt);
    }

    // A Secret Service in memory that answers or not, in place of the
    // session bus's; each setSharedForTesting(nullptr) is a new run.
    void useSecretServiceDouble()
    {
        SecretStore::setSecretServiceAccessForTesting(
            SecretStore::SecretServiceAccess {[this] { return serviceDown_; }, [this] { return service_; }});
    }
    void newRun() { SecretStore::setSharedForTesting(nullptr); }

    std::shared_ptr<SecretStoreMemory> service_ = std::make_shared<SecretStoreMemory>();
    std::optional<std::string> serviceDown_;

    TemporaryDirectory dir_;
    ScopedEnv dataHome_ {"XDG_DATA_HOME", (dir_.path() / "data").string()};
    ScopedEnv runtimeDir_ {"XDG_RUNTIME_DIR", dir_.path().string()};
};

TEST_F(SharedSecretStoreTest, WithoutSecretServiceIsTheFileStoreUnderTheDataFolder)
{
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string());
    testing::ScopedLogCapture log;

    SecretStore& store = SecretStore::shared();
    auto* file = dynamic_cast<SecretStoreFile*>(&store);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), dir_.path() / "data" / "Vardun" / "secrets.json");
    EXPECT_EQ(&SecretStore::shared(), &store);

    const auto records = log.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Default");
    EXPECT_EQ(records[0].level, LogLevel::notice);
    EXPECT_NE(records[0].message.find(file->path().string()), std::string::npos) << records[0].message;
}

TEST_F(SharedSecretStoreTest, WithSecretServiceIsTheLibsecretStore)
{
    if (const auto missing = PrivateSecretService::missingBinaries(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    PrivateSecretService keyring;
    keyring.startKeyring();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address());

    SecretStore& store = SecretStore::shared();
    EXPECT_EQ(dynamic_cast<SecretStoreFile*>(&store), nullptr);
    store.write(kService, "external-proxy.http", "through the keyring");
    EXPECT_EQ(SecretStoreLibsecret().read(kService, "external-proxy.http"), "through the keyring");
}

// Chosen over a Secret Service that runs: the file from then on, in this
// run and the next, and nothing of it moves into the keyring.
TEST_F(SharedSecretStoreTest, TheFileChosenByTheUserWinsOverTheSecretService)
{
    if (const auto missing = PrivateSecretService::missingBinaries(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    PrivateSecretService keyring;
    keyring.startKeyring();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address());
    SecretStore& before = SecretStore::shared();
    ASSERT_EQ(dynamic_cast<SecretStoreFile*>(&before), nullptr);

    SecretStore::keepSecretsInFile();
    EXPECT_NE(dynamic_cast<SecretStoreFile*>(&SecretStore::shared()), nullptr);
    SecretStore::shared().write(kService, "PrivateKeyPassphrase", "in the file");
    EXPECT_EQ(before.read(kService, "PrivateKeyPassphrase"), std::nullopt) << "the replaced store still answers";

    SecretStore::setSharedForTesting(nullptr); // The next run.
    auto* file = dynamic_cast<SecretStoreFile*>(&SecretStore::shared());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->read(kService, "PrivateKeyPassphrase"), "in the file");
    EXPECT_EQ(SecretStoreLibsecret().read(kService, "PrivateKeyPassphrase"), std::nullopt);

    // A store set for testing is replaced too.
    SecretStore::setSharedForTesting(std::make_shared<SecretStoreMemory>());
    SecretStore::keepSecretsInFile();
    EXPECT_NE(dynamic_cast<SecretStoreFile*>(&SecretStore::shared()), nullptr);
}

// A run that cannot reach the Secret Service keeps secrets in the file, but
// knows which items the Secret Service kept: they are out of reach, not
// gone.
TEST_F(SharedSecretStoreTest, ItemsKeptByAnUnreachableSecretServiceAreOutOfReachNotGone)
{
    const std::string noBus = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    useSecretServiceDouble();
    SecretStore::shared().write(kService, "PrivateKeyPassphrase", "kept by the service");
    EXPECT_EQ(service_->read(kService, "PrivateKeyPassphrase"), "kept by the service");
    EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, "PrivateKeyPassphrase"), std::nullopt)
        << "the service answers";
    // Kept there before any record (an earlier version): nothing says where.
    service_->write(kService, "external-proxy.https", "stored before records");

    newRun();
    serviceDown_ = noBus;
    auto* file = dynamic_cast<SecretStoreFile*>(&SecretStore::shared());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->read(kService, "PrivateKeyPassphrase"), std::nullopt);
    const struct {
        const char* account;
        std::optional<std::string> outOfReach;
    } cases[] = {
        {"PrivateKeyPassphrase", noBus},
        {"external-proxy.https", noBus},
        {"external-proxy.http", std::nullopt}, // written to the file in this run, then removed
    };
    file->write(kService, "external-proxy.http", "typed without the service");
    file->remove(kService, "external-proxy.http");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, c.account), c.outOfReach);
    }

    // Nothing is out of reach of a store the user chose, or one set for
    // testing: there an item is there or it is not.
    SecretStore::keepSecretsInFile();
    EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, "PrivateKeyPassphrase"), std::nullopt);
    EXPECT_FALSE(SecretStore::lookForSecretServiceAgain());
    SecretStore::setSharedForTesting(std::make_shared<SecretStoreMemory>());
    EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, "PrivateKeyPassphrase"), std::nullopt);
}

// A keyring started after Vardun is found when looked for again: it serves
// from then on, with what was written to the file meanwhile moved into it.
TEST_F(SharedSecretStoreTest, LookingAgainFindsASecretServiceStartedMeanwhile)
{
    useSecretServiceDouble();
    service_->write(kService, "PrivateKeyPassphrase", "kept by the service");
    serviceDown_ = "no keyring runs on the session bus";
    SecretStore& file = SecretStore::shared();
    ASSERT_NE(dynamic_cast<SecretStoreFile*>(&file), nullptr);
    file.write(kService, "external-proxy.http", "typed meanwhile");

    EXPECT_FALSE(SecretStore::lookForSecretServiceAgain());
    serviceDown_ = "the keyring of the session bus did not start";
    EXPECT_FALSE(SecretStore::lookForSecretServiceAgain());
    EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, "PrivateKeyPassphrase"), *serviceDown_)
        << "the reason is the latest";
    EXPECT_EQ(&SecretStore::shared(), &file);

    serviceDown_.reset();
    EXPECT_TRUE(SecretStore::lookForSecretServiceAgain());
    EXPECT_NE(&SecretStore::shared(), &file);
    EXPECT_EQ(SecretStore::shared().read(kService, "PrivateKeyPassphrase"), "kept by the service");
    EXPECT_EQ(service_->read(kService, "external-proxy.http"), "typed meanwhile");
    EXPECT_EQ(file.read(kService, "external-proxy.http"), std::nullopt) << "moved, not copied";
    EXPECT_EQ(SecretStore::secretServiceOutOfReach(kService, "PrivateKeyPassphrase"), std::nullopt);
    EXPECT_FALSE(SecretStore::lookForSecretServiceAgain()) << "nothing to look for any more";
}

// A passphrase made while the keyring was out of reach, which a locked
// keyring refused at the next start, goes in once the user unlocks it.
TEST_F(SharedSecretStoreTest, WhatALockedKeyringRefusedMovesInOnceUnlocked)
{
    useSecretServiceDouble();
    service_->write(kService, "PrivateKeyPassphrase", "older");
    service_->setModified(kService, "PrivateKeyPassphrase", std::chrono::system_clock::now() - std::chrono::hours(1));
    SecretStoreFile(SecretStoreFile::defaultPath()).write(kService, "PrivateKeyPassphrase", "made without it");
    service_->failAccount("PrivateKeyPassphrase",
                          SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "locked"),
                          SecretStoreMemory::writeOperation);
    testing::ScopedLogCapture log;
    SecretStore& store = SecretStore::shared();
    EXPECT_EQ(dynamic_cast<SecretStoreFile*>(&store), nullptr);
    EXPECT_EQ(SecretStoreFile(SecretStoreFile::defaultPath()).read(kService, "PrivateKeyPassphrase"),
              "made without it");

    service_->clearFailures(); // The user unlocks the keyring.
    store.unlockWithUserInteraction();
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "made without it");
    EXPECT_EQ(SecretStoreFile(SecretStoreFile::defaultPath()).read(kService, "PrivateKeyPassphrase"), std::nullopt);
}

// A secret cleared through the Secret Service while the file, which holds a
// copy of it, cannot record that: the copy would move back in at the next
// start, so the removal is refused until the file can record it. Where the
// file holds none, nothing can come back and the removal is made.
TEST_F(SharedSecretStoreTest, ASecretClearedThroughTheServiceNeverComesBackFromTheFile)
{
    useSecretServiceDouble();
    testing::ScopedLogCapture log;
    const auto path = SecretStoreFile::defaultPath();
    // Typed in a run without the Secret Service; moved in at the next start,
    // which the file could not record.
    SecretStoreFile(path).write(kService, "external-proxy.http", "typed without the service");
    service_->write(kService, "external-proxy.https", "kept by the service");
    // The file cannot be written from now on: its lock cannot be taken.
    const auto lock = std::filesystem::path(path.string() + ".lock");
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    const struct {
        const char* account;
        std::optional<std::string> value;
        bool fileHoldsCopy;
    } cases[] = {
        {"external-proxy.http", "typed without the service", true},
        {"external-proxy.https", "kept by the service", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        newRun();
        SecretStore& store = SecretStore::shared();
        ASSERT_EQ(store.read(kService, c.account), c.value);
        if (c.fileHoldsCopy) {
            try {
                store.remove(kService, c.account);
                ADD_FAILURE() << "removed though the file keeps a copy it cannot give up";
            } catch (const SecretStoreError& e) {
                EXPECT_EQ(e.kind(), SecretStoreError::Kind::failure);
                EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            }
            EXPECT_EQ(store.read(kService, c.account), c.value) << "nothing removed";
        } else {
            EXPECT_TRUE(store.remove(kService, c.account));
        }
        newRun();
        EXPECT_EQ(SecretStore::shared().read(kService, c.account),
                  c.fileHoldsCopy ? c.value : std::optional<std::string>())
            << "the next run";
    }

    // Once the file can record it, the removal is made, and stays made.
    std::filesystem::remove(lock);
    ASSERT_EQ(SecretStoreFile(path).read(kService, "external-proxy.http"), "typed without the service");
    EXPECT_TRUE(SecretStore::shared().remove(kService, "external-proxy.http"));
    EXPECT_TRUE(SecretStoreFile(path).entries().empty());
    newRun();
    EXPECT_EQ(SecretStore::shared().read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_EQ(service_->read(kService, "external-proxy.http"), std::nullopt);
}

TEST_F(SharedSecretStoreTest, TestingStoreReplacesTheDefaultUntilReset)
{
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string());
    auto memory = std::make_shared<SecretStoreMemory>();
    SecretStore::setSharedForTesting(memory);
    SecretStore::shared().write(kService, "PrivateKeyPassphrase", "in memory");
    EXPECT_EQ(memory->read(kService, "PrivateKeyPassphrase"), "in memory");

    SecretStore::setSharedForTesting(nullptr);
    SecretStore& standard = SecretStore::shared();
    EXPECT_NE(dynamic_cast<SecretStoreFile*>(&standard), nullptr);
    EXPECT_EQ(standard.read(kService, "PrivateKeyPassphrase"), std::nullopt);
}

} // namespace
} // namespace vardun::platform
