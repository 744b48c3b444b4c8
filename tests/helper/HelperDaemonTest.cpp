#include "helper/HelperDaemon.h"
#include "helper/ProxyConfigurationWriter.h"
#include "platform/PrivilegedHelperTool.h"
#include "tests/helper/HelperStoreFixture.h"

using namespace vardun::helper;
using nlohmann::json;
using vardun::testing::kUserProxies;

namespace {

// The JSON store, noting what the backup file held when a commit began.
class CommitWatchingStore : public NetworkConfigurationStore {
public:
    CommitWatchingStore(std::filesystem::path path, BackupFile backupFile)
        : inner_(std::move(path)), backupFile_(std::move(backupFile))
    {
    }
    std::string name() const override { return "watched"; }
    std::unique_ptr<NetworkConfigurationSession> open() override
    {
        return std::make_unique<Session>(inner_.open(), *this);
    }
    std::vector<std::optional<SystemProxyBackup>> backupsAtCommit;

private:
    class Session : public NetworkConfigurationSession {
    public:
        Session(std::unique_ptr<NetworkConfigurationSession> inner, CommitWatchingStore& store)
            : inner_(std::move(inner)), store_(store)
        {
        }
        std::optional<std::string> currentSetID() override { return inner_->currentSetID(); }
        std::optional<std::vector<NetworkService>> services(const std::string& set) override
        {
            return inner_->services(set);
        }
        std::optional<ProxyConfiguration> proxies(const std::string& set, const std::string& service) override
        {
            return inner_->proxies(set, service);
        }
        bool setProxies(const std::string& set, const std::string& service, const ProxyConfiguration& c) override
        {
            return inner_->setProxies(set, service, c);
        }
        bool commit() override
        {
            store_.backupsAtCommit.push_back(store_.backupFile_.load());
            return inner_->commit();
        }
        bool applyChanges() override { return inner_->applyChanges(); }

    private:
        std::unique_ptr<NetworkConfigurationSession> inner_;
        CommitWatchingStore& store_;
    };

    JsonFileNetworkStore inner_;
    BackupFile backupFile_;
};

class HelperDaemonTest : public vardun::testing::HelperStoreFixture {
protected:
    void SetUp() override
    {
        writeStore({{"currentSet", "home"}, {"sets", {{"home", {service("ethernet", kUserProxies)}}}}});
    }

    std::unique_ptr<HelperDaemon> makeDaemon()
    {
        auto watching = std::make_unique<CommitWatchingStore>(storePath(), backupFile);
        watched = watching.get();
        return std::make_unique<HelperDaemon>(std::move(watching), backupFile, "/nonexistent");
    }

    static PrivilegedServiceReply apply(HelperDaemon& daemon, uint16_t port = 8080)
    {
        return daemon.perform(ApplySystemProxySettings {*SystemProxySettings::httpProxy("127.0.0.1", port)});
    }
    static PrivilegedServiceReply restore(HelperDaemon& daemon) { return daemon.perform(RestoreSystemProxyConfigs {}); }
    static std::optional<bool> didRestore(const PrivilegedServiceReply& reply)
    {
        const auto* success = std::get_if<PrivilegedServiceSuccess>(&reply);
        if (!success || !std::holds_alternative<SystemProxyConfigsRestored>(success->completion))
            return std::nullopt;
        return std::get<SystemProxyConfigsRestored>(success->completion).didRestore;
    }
    static int64_t failureCode(const PrivilegedServiceReply& reply)
    {
        const auto* failure = std::get_if<PrivilegedServiceFailure>(&reply);
        return failure ? failure->code : 999;
    }
    void failStep(const char* step, bool on = true)
    {
        editStore([&](json& document) {
            if (on)
                document["fail"][step] = true;
            else
                document.erase("fail");
        });
    }

    BackupFile backupFile {directory.path() / "state" / "SystemProxyBackup.json"};
    CommitWatchingStore* watched = nullptr;
};

TEST_F(HelperDaemonTest, ApplyAndRestoreRequests)
{
    auto daemon = makeDaemon();
    EXPECT_EQ(didRestore(restore(*daemon)), false);

    EXPECT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(apply(*daemon, 8080)));
    EXPECT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(apply(*daemon, 9090)));
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPPort"], 9090);
    ASSERT_TRUE(backupFile.load());

    EXPECT_EQ(didRestore(restore(*daemon)), true);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(daemon->heldBackup());
    EXPECT_FALSE(backupFile.load());

    // The session's end then has nothing to write back.
    daemon->beginSession();
    setProxies("home", "ethernet", {{"HTTPEnable", 1}});
    daemon->handleSessionEnded();
    EXPECT_EQ(proxiesOf("home", "ethernet"), json({{"HTTPEnable", 1}}));
}

TEST_F(HelperDaemonTest, TheBackupIsOnDiskBeforeTheCommit)
{
    auto daemon = makeDaemon();
    apply(*daemon);
    ASSERT_EQ(watched->backupsAtCommit.size(), 1u);
    ASSERT_TRUE(watched->backupsAtCommit[0]);
    EXPECT_EQ(watched->backupsAtCommit[0]->originalConfigs.at("ethernet"), kUserProxies);
}

TEST_F(HelperDaemonTest, AFailedApplyKeepsThePreviousBackup)
{
    auto daemon = makeDaemon();
    apply(*daemon, 8080);
    failStep("commit");
    EXPECT_EQ(failureCode(apply(*daemon, 9090)), 2);
    ASSERT_TRUE(daemon->heldBackup());
    EXPECT_EQ(daemon->heldBackup()->appliedConfigs.at("ethernet")["HTTPPort"], 8080);
    EXPECT_EQ(backupFile.load()->appliedConfigs.at("ethernet")["HTTPPort"], 8080);
}

TEST_F(HelperDaemonTest, NoCommitWithoutAPersistedBackup)
{
    // A folder where the backup file goes: it cannot be written.
    std::filesystem::create_directories(backupFile.path() / "blocked");
    auto daemon = makeDaemon();
    const PrivilegedServiceReply reply = apply(*daemon);
    ASSERT_TRUE(std::holds_alternative<PrivilegedServiceFailure>(reply));
    EXPECT_EQ(std::get<PrivilegedServiceFailure>(reply).description, kBackupNotSynchronized);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_TRUE(watched->backupsAtCommit.empty());
}

TEST_F(HelperDaemonTest, AFailedRestoreKeepsTheBackupToRetry)
{
    auto daemon = makeDaemon();
    apply(*daemon);
    failStep("commit");
    EXPECT_EQ(failureCode(restore(*daemon)), 2);
    EXPECT_TRUE(daemon->heldBackup());
    EXPECT_TRUE(backupFile.load());

    // Nor does the end of the session drop it: the next start retries.
    daemon->beginSession();
    daemon->handleSessionEnded();
    EXPECT_TRUE(backupFile.load());

    failStep("commit", false);
    auto next = makeDaemon();
    next->restorePersistedBackup();
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(backupFile.load());
    EXPECT_FALSE(next->heldBackup());
}

TEST_F(HelperDaemonTest, ABackupWhoseSetCannotBeFoundIsKept)
{
    auto daemon = makeDaemon();
    apply(*daemon);
    const json home = readStore()["sets"]["home"];
    editStore([](json& document) {
        document["sets"]["other"] = document["sets"]["home"];
        document["sets"].erase("home");
        document["currentSet"] = "other";
    });
    // The only copy of the settings of "home": neither a restore nor an
    // apply elsewhere drops it while "home" cannot be found.
    EXPECT_EQ(failureCode(restore(*daemon)), 4);
    EXPECT_EQ(failureCode(apply(*daemon)), 4);
    ASSERT_TRUE(daemon->heldBackup());
    EXPECT_EQ(daemon->heldBackup()->networkSetID, "home");
    ASSERT_TRUE(backupFile.load());
    EXPECT_EQ(backupFile.load()->networkSetID, "home");
    daemon->beginSession();
    daemon->handleSessionEnded();
    EXPECT_TRUE(backupFile.load());

    // Once it is back, so are its settings.
    editStore([&](json& document) { document["sets"]["home"] = home; });
    auto next = makeDaemon();
    next->restorePersistedBackup();
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(backupFile.load());
}

// The user moved to another set (another desktop) while the helper held
// the first, and changed a service there meanwhile: the apply in the new
// set gives the old one back first, and what that left as the user changed
// it, which no answer carries, is noted for the application to tell; an
// apply that fails commits that restore no more than itself, and notes
// nothing.
TEST_F(HelperDaemonTest, AnApplyElsewhereNotesWhatTheOldSetsRestoreLeft)
{
    writeStore({{"currentSet", "home"},
                {"sets",
                 {{"home", {service("ethernet", kUserProxies), service("wifi", kUserProxies)}},
                  {"office", {service("office-lan", kUserProxies)}}}}});
    auto daemon = makeDaemon();
    ASSERT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(apply(*daemon)));
    json changed = proxiesOf("home", "ethernet");
    changed["ExceptionsList"] = {"*.local", "intranet.example"};
    setProxies("home", "ethernet", changed);
    editStore([](json& document) { document["currentSet"] = "office"; });

    failStep("commit");
    EXPECT_EQ(failureCode(apply(*daemon)), 2);
    EXPECT_FALSE(vardun::platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(backupFile.path()).has_value());
    EXPECT_EQ(daemon->heldBackup()->networkSetID, "home");
    failStep("commit", false);

    ASSERT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(apply(*daemon)));
    EXPECT_EQ(proxiesOf("home", "wifi"), kUserProxies);
    EXPECT_EQ(proxiesOf("home", "ethernet"), changed);
    EXPECT_EQ(proxiesOf("office", "office-lan")["HTTPPort"], 8080);
    const auto noted = vardun::platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(backupFile.path());
    ASSERT_TRUE(noted.has_value()) << "what the old set's restore left was told nowhere";
    EXPECT_TRUE(noted->didRestore);
    // The JSON store's service is one part: left whole, all it differs in.
    EXPECT_EQ(noted->leftAsChanged,
              (std::vector<std::string> {ProxySettingsPart::mode, ProxySettingsPart::http, ProxySettingsPart::https,
                                         ProxySettingsPart::exceptions}));
}

TEST_F(HelperDaemonTest, PersistedRecordsAtStart)
{
    vardun::testing::ScopedLogCapture log;
    // A record that is no backup is removed, with an error logged.
    std::filesystem::create_directories(backupFile.path().parent_path());
    vardun::platform::writeFileAtomically(backupFile.path(), R"({"networkSetID": "home", "originalConfigs": {}})");
    makeDaemon()->restorePersistedBackup();
    EXPECT_FALSE(std::filesystem::exists(backupFile.path()));
    EXPECT_EQ(log.sink().count(vardun::platform::LogLevel::error), 1u);

    // A backup whose services still show what was applied is written back.
    auto first = makeDaemon();
    apply(*first);
    auto second = makeDaemon();
    second->restorePersistedBackup();
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(std::filesystem::exists(backupFile.path()));
}

} // namespace
