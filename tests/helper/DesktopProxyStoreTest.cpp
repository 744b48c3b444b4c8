#include "helper/DesktopProxySettings.h"
#include "helper/ProxyConfigurationWriter.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "tests/helper/HelperProcess.h"
#include "tests/helper/PrivateDconf.h"
#include "tests/support/SessionBusUnderTest.h"

#include <gtest/gtest.h>

using namespace vardun::helper;
using vardun::testing::ChildProcess;
using vardun::testing::PrivateDconf;
using nlohmann::json;

namespace {

SystemProxySettings desktopHttpAt(uint16_t port)
{
    return *SystemProxySettings::httpProxy("127.0.0.1", port);
}

TEST(GnomeProxySettingsTest, WhatGnomeHoldsSurvivesTheRoundTrip)
{
    auto make = [](const char* mode, const char* http, const char* socks, const char* url) {
        GnomeProxySettings s;
        s.mode = mode;
        s.httpHost = http;
        s.httpPort = 3128;
        s.socksHost = socks;
        s.socksPort = 1080;
        s.autoconfigURL = url;
        s.ignoreHosts = {"localhost", "127.0.0.0/8"};
        return s;
    };
    const GnomeProxySettings cases[] = {
        make("none", "proxy.example", "socks.example", "http://127.0.0.1/p.pac"),
        make("manual", "proxy.example", "", ""),
        make("manual", "", "socks.example", ""),
        make("manual", "", "", ""), // manual without any host
        make("auto", "proxy.example", "", "http://127.0.0.1/p.pac"),
        make("auto", "", "", ""), // discovery
    };
    std::vector<GnomeProxySettings> all(std::begin(cases), std::end(cases));
    // What the user's database sets comes along; a backup of an earlier
    // build tells nothing (every key counts as set).
    all.push_back(make("manual", "proxy.example", "", ""));
    all.back().keysSet = std::vector<std::string> {"mode", "http/host", "https/port"};
    all.push_back(make("none", "", "", ""));
    all.back().keysSet = std::vector<std::string> {};
    for (const GnomeProxySettings& settings : all)
        EXPECT_EQ(GnomeProxySettings::from(settings.configuration()), settings) << settings.configuration().dump();
}

TEST(GnomeProxySettingsTest, AnHttpProxyOverManualSocks)
{
    GnomeProxySettings original;
    original.mode = "manual";
    original.socksHost = "socks.example";
    original.socksPort = 1080;
    const GnomeProxySettings applied = GnomeProxySettings::from(
        makeProxiesDictionary(original.configuration(), desktopHttpAt(8080)));
    EXPECT_EQ(applied.mode, "manual");
    EXPECT_EQ(applied.httpHost, "127.0.0.1");
    EXPECT_EQ(applied.httpsHost, "127.0.0.1");
    EXPECT_EQ(applied.httpsPort, 8080);
    // GNOME would use a SOCKS host that is set: it is cleared, its port kept.
    EXPECT_EQ(applied.socksHost, "");
    EXPECT_EQ(applied.socksPort, 1080);
    EXPECT_TRUE(applied.ignoreHosts.empty());
}

TEST(KdeProxySettingsTest, WhatKdeHoldsSurvivesTheRoundTrip)
{
    const KdeProxySettings cases[] = {
        {0, "http://proxy.example 3128", "", "socks://socks.example 1080", "http://127.0.0.1/p.pac", "a,b"},
        {1, "http://proxy.example 3128", "http://proxy.example 3129", "", "", "localhost, .example.com"},
        {1, "http://proxy.example:3128", "https://secure.example 443", "", "", ""},
        {2, "", "", "", "http://127.0.0.1/p.pac", ""},
        {3, "", "", "", "", ""},
        {4, "", "", "", "", ",,"},
        {1, "", "", "", "", ""}, // manual without proxies reads as none
    };
    for (const KdeProxySettings& settings : cases) {
        KdeProxySettings expected = settings;
        if (settings.proxyType == 1 && settings.httpProxy.empty() && settings.httpsProxy.empty())
            expected.proxyType = 0;
        EXPECT_EQ(KdeProxySettings::from(settings.configuration()), expected) << settings.configuration().dump();
    }

    const KdeProxySettings applied = KdeProxySettings::from(
        makeProxiesDictionary(cases[0].configuration(), desktopHttpAt(8080)));
    EXPECT_EQ(applied, (KdeProxySettings {1, "http://127.0.0.1 8080", "http://127.0.0.1 8080", "",
                                          "http://127.0.0.1/p.pac", ""}));
}

// A restore's settings for one desktop, `now` being what the user made of
// the apply: each part that still shows the apply gets the original's
// values and keys' record, a part the user changed keeps the change.
template <typename Settings>
struct GivenBackCase {
    const char* name;
    Settings now;
    Settings expected;
    std::vector<std::string> left;
};

template <typename Settings>
void expectGivenBack(const Settings& applied, const Settings& original,
                     const std::vector<GivenBackCase<Settings>>& cases)
{
    for (const GivenBackCase<Settings>& c : cases) {
        const NetworkConfigurationSession::GivenBack given = Settings::givenBack(c.now, applied, original);
        EXPECT_EQ(Settings::from(given.configuration), c.expected) << c.name << ": " << given.configuration.dump();
        EXPECT_EQ(given.leftAsChanged, c.left) << c.name;
    }
}

TEST(GnomeProxySettingsTest, APartTheUserChangedKeepsTheChange)
{
    // The user set a SOCKS proxy; the other keys hold their defaults.
    GnomeProxySettings original;
    original.mode = "manual";
    original.socksHost = "socks.example";
    original.socksPort = 1080;
    original.ignoreHosts = {"localhost", "127.0.0.0/8", "::1"};
    original.keysSet = std::vector<std::string> {"mode", "socks/host", "socks/port"};
    const GnomeProxySettings applied = GnomeProxySettings::from(
        makeProxiesDictionary(original.configuration(), desktopHttpAt(8080)));
    // As the database holds the apply: autoconfig-url kept its default.
    GnomeProxySettings written = applied;
    written.keysSet = std::vector<std::string> {"mode",       "ignore-hosts", "http/host",  "http/port",
                                                "https/host", "https/port",   "socks/host", "socks/port"};

    GnomeProxySettings everyPart = written;
    everyPart.httpHost = everyPart.httpsHost = "proxy.example";
    everyPart.httpPort = everyPart.httpsPort = 3128;
    everyPart.socksHost = "socks.other";
    everyPart.ignoreHosts = {"intranet"};
    GnomeProxySettings httpPort = written;
    httpPort.httpPort = 3128;
    GnomeProxySettings httpPortBack = original;
    httpPortBack.httpHost = "127.0.0.1";
    httpPortBack.httpPort = 3128;
    httpPortBack.keysSet = std::vector<std::string> {"mode", "http/host", "http/port", "socks/host", "socks/port"};
    expectGivenBack<GnomeProxySettings>(
        applied, original,
        {{"every part the apply wrote",
          everyPart,
          everyPart,
          {ProxySettingsPart::http, ProxySettingsPart::https, ProxySettingsPart::socks, ProxySettingsPart::exceptions}},
         {"only http's port", httpPort, httpPortBack, {ProxySettingsPart::http}},
         {"nothing", written, original, {}}});
}

TEST(KdeProxySettingsTest, APartTheUserChangedKeepsTheChange)
{
    const KdeProxySettings original {
        0, "", "", "socks://socks.example 1080", "", "", std::vector<std::string> {"ProxyType", "socksProxy"}};
    const KdeProxySettings applied = KdeProxySettings::from(
        makeProxiesDictionary(original.configuration(), desktopHttpAt(8080)));
    KdeProxySettings written = applied;
    written.keysInFile = applied.keysAfterWriting();
    ASSERT_EQ(written.keysInFile, (std::vector<std::string> {"ProxyType", "httpProxy", "httpsProxy", "socksProxy"}));

    KdeProxySettings everyPart = written;
    everyPart.proxyType = 4;
    everyPart.httpProxy = "http://proxy.example 3128";
    everyPart.httpsProxy = "http://proxy.example 3129";
    everyPart.socksProxy = "socks://socks.other 1081";
    KdeProxySettings httpPort = written;
    httpPort.httpProxy = "http://127.0.0.1 3128";
    KdeProxySettings httpPortBack = original;
    httpPortBack.httpProxy = httpPort.httpProxy;
    httpPortBack.keysInFile = std::vector<std::string> {"ProxyType", "httpProxy", "socksProxy"};
    expectGivenBack<KdeProxySettings>(
        applied, original,
        {{"every part the apply wrote",
          everyPart,
          everyPart,
          {ProxySettingsPart::mode, ProxySettingsPart::http, ProxySettingsPart::https, ProxySettingsPart::socks}},
         {"only http's port", httpPort, httpPortBack, {ProxySettingsPart::http}},
         {"nothing", written, original, {}}});
}

class KdeProxyStoreTest : public testing::Test {
protected:
    std::filesystem::path kioslaverc() const { return directory.path() / "kioslaverc"; }
    std::unique_ptr<NetworkConfigurationStore> store()
    {
        return makeDesktopProxyStore(kKdeSetID, kioslaverc(), directory.path() / "network.lock");
    }
    vardun::testing::TemporaryDirectory directory;
};

TEST_F(KdeProxyStoreTest, WritesAsKwriteconfigDoes)
{
    const std::string original = "# the user's\n[Proxy Settings]\nProxyType=0\nNoProxyFor=\\slocal,intranet\n"
                                 "ReversedException=false\n\n[Cache]\nMaxCacheSize=5120\n[$Version]\nupdate_info=x\n";
    vardun::platform::writeFileAtomically(kioslaverc(), original);
    const std::filesystem::path theirs = directory.path() / "kwriteconfig";
    vardun::platform::writeFileAtomically(theirs, original);

    auto kde = store();
    const SystemProxyBackup backup = applyProxyConfigurations(*kde, desktopHttpAt(8080), std::nullopt);
    const struct {
        const char* key;
        const char* value;
    } written[] = {{"ProxyType", "1"},
                   {"httpProxy", "http://127.0.0.1 8080"},
                   {"httpsProxy", "http://127.0.0.1 8080"},
                   {"NoProxyFor", ""}};
    for (const auto& w : written) {
        ChildProcess kwriteconfig(
            {"kwriteconfig5", "--file", theirs.string(), "--group", "Proxy Settings", "--key", w.key, w.value},
            {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_EQ(kwriteconfig.waitForExit(), 0) << "kwriteconfig5 (libkf5config-bin) " << w.key;
    }
    EXPECT_EQ(vardun::platform::readFile(kioslaverc()), vardun::platform::readFile(theirs));

    EXPECT_TRUE(restoreProxyConfigurations(*kde, backup));
    const KConfigFile restored = KConfigFile::parse(vardun::platform::readFile(kioslaverc()));
    EXPECT_EQ(restored.value(kKdeProxyGroup, "ProxyType"), "0");
    EXPECT_EQ(restored.value(kKdeProxyGroup, "NoProxyFor"), " local,intranet");
    EXPECT_EQ(restored.value("Cache", "MaxCacheSize"), "5120");
}

// A restore gives the file back as the apply found it: a key it lacked
// stays out, even where KDE reads the missing key as the value given back.
TEST_F(KdeProxyStoreTest, ARestoreLeavesTheFileAsItFoundIt)
{
    const struct {
        const char* name;
        std::optional<std::string> before; // none: no file
        std::string after;
    } cases[] = {
        {"a fresh home", std::nullopt, ""},
        {"other groups alone", "[Cache]\nMaxCacheSize=5120\n", "[Cache]\nMaxCacheSize=5120\n"},
        {"empty values the user's tools wrote", "[Proxy Settings]\nNoProxyFor=\nProxyType=0\n",
         "[Proxy Settings]\nNoProxyFor=\nProxyType=0\n"},
        {"the user's own proxy",
         "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n",
         "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kioslaverc());
        if (c.before)
            vardun::platform::writeFileAtomically(kioslaverc(), *c.before);
        auto kde = store();
        SystemProxySettings settings = desktopHttpAt(8080);
        settings.exceptionList = std::vector<std::string> {"localhost", "*.local"};
        const SystemProxyBackup backup = applyProxyConfigurations(*kde, settings, std::nullopt);
        EXPECT_EQ(KConfigFile::parse(vardun::platform::readFile(kioslaverc())).value(kKdeProxyGroup, "httpsProxy"),
                  "http://127.0.0.1 8080");
        EXPECT_TRUE(restoreProxyConfigurations(*kde, backup));
        EXPECT_EQ(vardun::platform::readFile(kioslaverc()), c.after);
    }
}

// KDE's proxy settings page writes every key of the group on Apply, empty
// ones too, and keys of its own: the file, its values unchanged, still
// shows what was applied, and the restore gives the user's back.
TEST_F(KdeProxyStoreTest, ARestoreGivesBackAFileKdesSettingsPageRewrote)
{
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"a fresh home", "", "[Proxy Settings]\nReversedException=false\nftpProxy=\n"},
        {"the user's own proxy", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n",
         "[Proxy Settings]\nProxyType=1\nReversedException=false\nftpProxy=\nhttpProxy=http://proxy.corp 3128\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vardun::platform::writeFileAtomically(kioslaverc(), c.before);
        auto kde = store();
        const SystemProxyBackup backup = applyProxyConfigurations(*kde, desktopHttpAt(8080), std::nullopt);

        KConfigFile rewritten = KConfigFile::parse(vardun::platform::readFile(kioslaverc()));
        for (const char* key :
             {"ProxyType", "httpProxy", "httpsProxy", "socksProxy", "NoProxyFor", "Proxy Config Script", "ftpProxy"})
            rewritten.setValue(kKdeProxyGroup, key, rewritten.value(kKdeProxyGroup, key).value_or(""));
        rewritten.setValue(kKdeProxyGroup, "ReversedException", "false");
        vardun::platform::writeFileAtomically(kioslaverc(), rewritten.text());

        EXPECT_TRUE(restoreProxyConfigurations(*kde, backup));
        EXPECT_EQ(vardun::platform::readFile(kioslaverc()), c.after);
    }
}

// Where the user changed every part the apply wrote, the parts it did not
// write (here the mode, manual before) still show it, yet there is nothing
// to give back: the restore says so and leaves the file alone.
TEST_F(KdeProxyStoreTest, ARestoreWithNothingToGiveBackWritesNothing)
{
    vardun::platform::writeFileAtomically(kioslaverc(), "[Proxy Settings]\nProxyType=1\nhttpProxy=http://corp 3128\n");
    auto kde = store();
    const SystemProxyBackup backup = applyProxyConfigurations(*kde, desktopHttpAt(8080), std::nullopt);
    const std::string users =
        "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.example 3128\nhttpsProxy=http://proxy.example 3129\n";
    vardun::platform::writeFileAtomically(kioslaverc(), users);
    // An earlier build's backup, which does not name the file's keys, too.
    SystemProxyBackup earlier = backup;
    for (auto* configurations : {&earlier.originalConfigs, &earlier.appliedConfigs})
        for (auto& [service, configuration] : *configurations)
            configuration.erase(kKdeKeysInFileKey);
    for (const SystemProxyBackup& held : {backup, earlier}) {
        std::vector<std::string> left;
        EXPECT_FALSE(restoreProxyConfigurations(*kde, held, &left));
        EXPECT_EQ(left, (std::vector<std::string> {ProxySettingsPart::http, ProxySettingsPart::https}));
        EXPECT_EQ(vardun::platform::readFile(kioslaverc()), users);
    }
}

// A backup taken by an earlier build does not say which keys the file held:
// it is still given back, the keys found then kept.
TEST_F(KdeProxyStoreTest, ABackupThatDoesNotNameTheFilesKeysIsGivenBackToo)
{
    auto kde = store();
    SystemProxyBackup backup = applyProxyConfigurations(*kde, desktopHttpAt(8080), std::nullopt);
    for (auto* configurations : {&backup.originalConfigs, &backup.appliedConfigs})
        for (auto& [service, configuration] : *configurations)
            ASSERT_EQ(configuration.erase(kKdeKeysInFileKey), 1u) << service;
    EXPECT_TRUE(restoreProxyConfigurations(*kde, backup));
    const KConfigFile restored = KConfigFile::parse(vardun::platform::readFile(kioslaverc()));
    EXPECT_EQ(restored.value(kKdeProxyGroup, "ProxyType"), "0");
    EXPECT_EQ(restored.value(kKdeProxyGroup, "httpProxy"), "");
}

TEST(KConfigFileTest, EscapesLikeKConfig)
{
    KConfigFile file = KConfigFile::parse("[G]\nk = a\\\\b\\x41 \n");
    EXPECT_EQ(file.value("G", "k"), "a\\bA");
    file.setValue("G", "k", " tab\there\nand\\ ");
    EXPECT_EQ(file.text(), "[G]\nk=\\stab\\there\\nand\\\\\\s\n");
    EXPECT_EQ(KConfigFile::parse(file.text()).value("G", "k"), " tab\there\nand\\ ");
}

// GNOME's settings in dconf on a session bus of the test's own.
class GnomeProxyStoreTest : public testing::Test {
protected:
    std::string gsettings(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "gsettings");
        ChildProcess process(arguments, environment());
        auto line = process.waitForLine("");
        process.waitForExit();
        return line.value_or("");
    }
    std::map<std::string, std::string> environment() const
    {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}, {"GSETTINGS_BACKEND", "dconf"}};
    }

    vardun::testing::SessionBusUnderTest bus;
    vardun::testing::TemporaryDirectory directory;
};

TEST_F(GnomeProxyStoreTest, AKilledClientGetsTheOriginalsBack)
{
    ASSERT_TRUE(bus.started());
    gsettings({"set", "org.gnome.system.proxy", "mode", "auto"});
    gsettings({"set", "org.gnome.system.proxy", "autoconfig-url", "http://127.0.0.1:9/original.pac"});
    gsettings({"set", "org.gnome.system.proxy.socks", "host", "socks.example"});
    ASSERT_EQ(gsettings({"get", "org.gnome.system.proxy", "mode"}), "'auto'") << "dconf is not reached";

    const std::filesystem::path socket = directory.path() / "helper.sock";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildProcess helper({vardun::testing::builtHelperProgram().string(), "--socket", socket.string(), "--client", self,
                         "--store", "gnome", "--backup", (directory.path() / "backup.json").string()},
                        environment());
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socket); }));

    auto probeEnvironment = environment();
    probeEnvironment["VARDUN_HELPER_PROBE_SOCKET"] = socket.string();
    probeEnvironment["VARDUN_HELPER_PROBE_HOLD"] = "1";
    ChildProcess client({self, "--gtest_filter=HelperClientProbe.Run"}, probeEnvironment);
    const auto reply = client.waitForLine("PROBE ");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              "REPLY "
                  + encode(PrivilegedServiceReply {PrivilegedServiceSuccess {SystemProxySettingsApplied {}}}).dump());
    ASSERT_TRUE(client.waitForLine("PROBE HOLDING"));

    const struct {
        const char* schema;
        const char* key;
        const char* applied;
        const char* original;
    } keys[] = {
        {"org.gnome.system.proxy", "mode", "'manual'", "'auto'"},
        {"org.gnome.system.proxy", "ignore-hosts", "@as []", "['localhost', '127.0.0.0/8', '::1']"},
        {"org.gnome.system.proxy.http", "host", "'127.0.0.1'", "''"},
        {"org.gnome.system.proxy.http", "port", "8080", "8080"},
        {"org.gnome.system.proxy.https", "host", "'127.0.0.1'", "''"},
        {"org.gnome.system.proxy.https", "port", "8080", "0"},
        {"org.gnome.system.proxy.socks", "host", "''", "'socks.example'"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(gsettings({"get", k.schema, k.key}), k.applied) << k.schema << " " << k.key;

    client.kill(SIGKILL);
    EXPECT_EQ(helper.waitForExit(), 0);
    for (const auto& k : keys)
        EXPECT_EQ(gsettings({"get", k.schema, k.key}), k.original) << k.schema << " " << k.key;
    EXPECT_EQ(gsettings({"get", "org.gnome.system.proxy", "autoconfig-url"}), "'http://127.0.0.1:9/original.pac'");
}

// dconf without a session bus drops every write while GSettings reports it
// made: there GNOME's settings are no store, and the helper does not start
// rather than report the system proxy set.
TEST_F(GnomeProxyStoreTest, WithoutASessionBusGnomesSettingsAreNoStore)
{
    const std::filesystem::path socket = directory.path() / "helper.sock";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildProcess helper({vardun::testing::builtHelperProgram().string(), "--socket", socket.string(), "--client", self,
                         "--store", "gnome", "--backup", (directory.path() / "backup.json").string()},
                        {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"GSETTINGS_BACKEND", "dconf"}});
    EXPECT_EQ(helper.waitForExit(), 1);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// On a session bus that cannot start dconf's service, GSettings takes every
// write and dconf drops them afterwards with a warning in the log: the helper
// reads back what it wrote and answers the failure, with dconf's reason.
TEST(GnomeProxyCommitTest, AnApplyIsAnsweredAsTheDesktopsSettingsTookIt)
{
    const struct {
        bool dconfService;
        bool applied;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dconfService ? "with dconf" : "without dconf");
        vardun::testing::TemporaryDirectory directory;
        std::filesystem::create_directories(directory.path() / "services");
        if (c.dconfService)
            std::filesystem::copy_file("/usr/share/dbus-1/services/ca.desrt.dconf.service",
                                       directory.path() / "services" / "ca.desrt.dconf.service");
        // A dconf database of its own, for the service the bus starts too.
        const vardun::testing::ScopedEnv config("XDG_CONFIG_HOME", (directory.path() / "config").string());
        vardun::testing::SessionBusUnderTest bus(directory.path() / "services");
        ASSERT_TRUE(bus.started());
        const std::map<std::string, std::string> environment = {
            {"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}, {"GSETTINGS_BACKEND", "dconf"}};
        const auto gnomeMode = [&] {
            ChildProcess gsettings({"gsettings", "get", "org.gnome.system.proxy", "mode"}, environment);
            auto line = gsettings.waitForLine("");
            gsettings.waitForExit();
            return line.value_or("");
        };
        ASSERT_EQ(gnomeMode(), "'none'");

        const std::filesystem::path socket = directory.path() / "helper.sock";
        const std::filesystem::path backup = directory.path() / "backup.json";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        ChildProcess helper({vardun::testing::builtHelperProgram().string(), "--socket", socket.string(), "--client",
                             self, "--store", "gnome", "--backup", backup.string()},
                            environment);
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socket); }));
        const int client = vardun::testing::connectToHelper(socket);
        ASSERT_GE(client, 0);
        const auto reply = vardun::testing::exchange(client, vardun::testing::applyRequest(8080));
        ASSERT_TRUE(reply);
        const PrivilegedServiceReply decoded = decodeReply(*reply);
        if (c.applied) {
            EXPECT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(decoded)) << reply->dump();
            EXPECT_EQ(gnomeMode(), "'manual'");
        } else {
            ASSERT_TRUE(std::holds_alternative<PrivilegedServiceFailure>(decoded)) << reply->dump();
            const auto& failure = std::get<PrivilegedServiceFailure>(decoded);
            EXPECT_EQ(failure.code, static_cast<int>(HelperErrorCode::scPreferencesCommitFailed));
            EXPECT_EQ(failure.userText(),
                      "Could not commit the updated system proxy preferences. dconf did not keep them: The name "
                      "ca.desrt.dconf was not provided by any .service files. Install the dconf service (the "
                      "Debian package dconf-service), or start it on the session bus, and try again.");
            EXPECT_EQ(gnomeMode(), "'none'");
            // Nothing was applied: no backup of it is held.
            EXPECT_TRUE(!std::filesystem::exists(backup) || vardun::platform::readFile(backup).empty())
                << vardun::platform::readFile(backup);
        }
        ::close(client);
        EXPECT_EQ(helper.waitForExit(), 0);
        EXPECT_EQ(gnomeMode(), "'none'") << "the restore at the end";
    }
}

// The user's dconf database as `dconf dump /` shows it: after every way of
// giving the settings back it reads as it did before the apply, byte for
// byte. A key that followed its default is reset, not pinned to a value
// equal to it; a key the user set is given back set, even to the default.
TEST(GnomeProxyRestoreTest, TheUsersDconfDatabaseIsGivenBackAsItWas)
{
    const std::vector<std::vector<std::string>> web = {
        {"org.gnome.system.proxy", "mode", "auto"},
        {"org.gnome.system.proxy", "autoconfig-url", "http://127.0.0.1:9/site.pac"},
        {"org.gnome.system.proxy", "ignore-hosts", "['localhost', '10.0.0.0/8']"},
        {"org.gnome.system.proxy.http", "host", "proxy.lan"},
        {"org.gnome.system.proxy.http", "port", "3128"},
    };
    std::vector<std::vector<std::string>> allSet = web;
    for (const char* child : {"org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
        allSet.push_back({child, "host", ""});
        allSet.push_back({child, "port", "0"});
    }
    const struct {
        const char* user;
        std::vector<std::vector<std::string>> keys; // gsettings set before the apply
    } users[] = {
        {"nothing set", {}},
        {"web proxies set, https and socks at their defaults", web},
        {"https and socks set to their defaults", allSet},
        {"manual socks only",
         {{"org.gnome.system.proxy", "mode", "manual"},
          {"org.gnome.system.proxy.socks", "host", "socks.lan"},
          {"org.gnome.system.proxy.socks", "port", "1080"}}},
    };
    enum class Way { restoreRequest, helperStopped, autostartEntry };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"a Restore request", Way::restoreRequest},
                {"the helper stopped", Way::helperStopped},
                {"the autostart entry's restore after the helper was killed", Way::autostartEntry}};
    const std::filesystem::path helperProgram = vardun::testing::builtHelperProgram();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const auto& user : users) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(user.user) + ", " + way.name);
            const PrivateDconf dconf;
            ASSERT_TRUE(dconf.bus.started());
            const auto& directory = dconf.directory;
            const auto& environment = dconf.environment;
            const auto run = [&](const std::vector<std::string>& arguments) { return dconf.run(arguments); };
            for (std::vector<std::string> key : user.keys) {
                key.insert(key.begin(), {"gsettings", "set"});
                run(key);
            }
            const std::string before = run({"dconf", "dump", "/"});

            const std::filesystem::path socket = directory.path() / "helper.sock";
            ChildProcess helper(
                {helperProgram.string(), "--socket", socket.string(), "--client", self, "--store", "gnome"},
                environment);
            ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socket); }));
            const int client = vardun::testing::connectToHelper(socket);
            ASSERT_GE(client, 0);
            const auto applied = vardun::testing::exchange(client, vardun::testing::applyRequest(8080));
            ASSERT_TRUE(applied);
            ASSERT_TRUE(std::holds_alternative<PrivilegedServiceSuccess>(decodeReply(*applied))) << applied->dump();
            ASSERT_EQ(run({"gsettings", "get", "org.gnome.system.proxy.https", "host"}), "'127.0.0.1'\n");

            switch (way.way) {
            case Way::restoreRequest: {
                const auto restored = vardun::testing::exchange(
                    client, encode(PrivilegedServiceRequest {RestoreSystemProxyConfigs {}}));
                ASSERT_TRUE(restored);
                EXPECT_EQ(*restored, encode(PrivilegedServiceReply {
                                         PrivilegedServiceSuccess {SystemProxyConfigsRestored {true}}}));
                EXPECT_EQ(run({"dconf", "dump", "/"}), before);
                ::close(client);
                EXPECT_EQ(helper.waitForExit(), 0);
                break;
            }
            case Way::helperStopped:
                helper.kill(SIGTERM);
                EXPECT_EQ(helper.waitForExit(), 0);
                ::close(client);
                break;
            case Way::autostartEntry: {
                helper.kill(SIGKILL);
                helper.waitForExit();
                ::close(client);
                ASSERT_NE(run({"dconf", "dump", "/"}), before) << "the killed helper gave something back";
                // The entry's command line, as a desktop runs it at login.
                vardun::platform::PrivilegedHelperTool::Setup setup;
                setup.helperPrograms = {helperProgram};
                const std::optional<std::string> entry =
                    vardun::platform::PrivilegedHelperTool(setup).restoreAutostartEntry();
                ASSERT_TRUE(entry);
                const size_t exec = entry->find("\nExec=");
                ASSERT_NE(exec, std::string::npos);
                const std::string line = entry->substr(exec + 6, entry->find('\n', exec + 1) - exec - 6);
                ASSERT_EQ(line.find_first_of("\"\\"), std::string::npos) << "a command line to unquote: " << line;
                std::vector<std::string> arguments;
                for (size_t start = 0; start <= line.size();) {
                    const size_t space = std::min(line.find(' ', start), line.size());
                    arguments.push_back(line.substr(start, space - start));
                    start = space + 1;
                }
                ASSERT_EQ(arguments, (std::vector<std::string> {helperProgram.string(), "--restore"}));
                run(arguments);
                break;
            }
            }
            EXPECT_EQ(run({"dconf", "dump", "/"}), before);
        }
    }
}

// A backup of an earlier build does not tell which keys the user set: it is
// given back as such a build gave it back, every key written.
TEST(GnomeProxyRestoreTest, AnEarlierBuildsBackupIsGivenBackWithEveryKeySet)
{
    const PrivateDconf dconf;
    ASSERT_TRUE(dconf.bus.started());
    const auto& directory = dconf.directory;
    const auto& environment = dconf.environment;
    const auto run = [&](const std::vector<std::string>& arguments) { return dconf.run(arguments); };
    run({"gsettings", "set", "org.gnome.system.proxy", "mode", "auto"});
    const std::string helperProgram = vardun::testing::builtHelperProgram().string();
    const std::filesystem::path socket = directory.path() / "helper.sock";
    const std::filesystem::path backup = directory.path() / "backup.json";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildProcess helper(
        {helperProgram, "--socket", socket.string(), "--client", self, "--store", "gnome", "--backup", backup.string()},
        environment);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socket); }));
    const int client = vardun::testing::connectToHelper(socket);
    ASSERT_GE(client, 0);
    const auto applied = vardun::testing::exchange(client, vardun::testing::applyRequest(8080));
    ASSERT_TRUE(applied && std::holds_alternative<PrivilegedServiceSuccess>(decodeReply(*applied)));
    helper.kill(SIGKILL);
    helper.waitForExit();
    ::close(client);

    // What an earlier build wrote: the same configurations without the record.
    std::function<void(json&)> forget = [&](json& value) {
        if (value.is_object()) {
            value.erase(kGnomeKeysSetKey);
            for (auto& [key, member] : value.items())
                forget(member);
        }
    };
    json document = json::parse(vardun::platform::readFile(backup));
    const std::string written = document.dump();
    forget(document);
    ASSERT_NE(document.dump(), written) << "the backup holds no record to forget";
    vardun::platform::writeFileAtomically(backup, document.dump(), 0600);

    ChildProcess restore({helperProgram, "--restore", "--backup", backup.string()}, environment);
    EXPECT_EQ(restore.waitForExit(), 0);
    EXPECT_EQ(run({"dconf", "dump", "/"}), "[system/proxy]\n"
                                           "autoconfig-url=''\n"
                                           "ignore-hosts=['localhost', '127.0.0.0/8', '::1']\n"
                                           "mode='auto'\n"
                                           "\n"
                                           "[system/proxy/http]\n"
                                           "host=''\n"
                                           "port=8080\n"
                                           "\n"
                                           "[system/proxy/https]\n"
                                           "host=''\n"
                                           "port=0\n"
                                           "\n"
                                           "[system/proxy/socks]\n"
                                           "host=''\n"
                                           "port=0\n");
}

// KDE's programs are told through the session bus: the helper with the KDE
// store, on a bus of the test's own that dbus-monitor watches.
TEST(KdeProxyStoreBusTest, RunningProgramsAreToldToReadTheSettingsAgain)
{
    vardun::testing::SessionBusUnderTest bus;
    ASSERT_TRUE(bus.started());
    const std::string address = bus.address().toStdString();
    vardun::testing::TemporaryDirectory directory;
    ChildProcess monitor({"dbus-monitor", "--address", address, "type='signal',interface='org.kde.KIO.Scheduler'",
                          "type='signal',interface='org.example.Ready'"});
    // Pings until the monitor shows one: then it is listening.
    ASSERT_TRUE(vardun::testing::spinUntil([&] {
        ChildProcess ping({"dbus-send", "--address=" + address, "--type=signal", "/", "org.example.Ready.Ping"});
        ping.waitForExit();
        return monitor.waitForLineContaining("member=Ping", std::chrono::milliseconds(200)).has_value();
    }));

    const std::filesystem::path config = directory.path() / "config";
    std::filesystem::create_directories(config);
    const std::map<std::string, std::string> environment = {{"DBUS_SESSION_BUS_ADDRESS", address},
                                                            {"XDG_CONFIG_HOME", config.string()}};
    const std::filesystem::path socket = directory.path() / "helper.sock";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildProcess helper({vardun::testing::builtHelperProgram().string(), "--socket", socket.string(), "--client", self,
                         "--store", "kde", "--backup", (directory.path() / "backup.json").string()},
                        environment);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socket); }));
    const int client = vardun::testing::connectToHelper(socket);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)));
    EXPECT_TRUE(monitor.waitForLineContaining("member=reparseSlaveConfiguration"));
    EXPECT_EQ(KConfigFile::parse(vardun::platform::readFile(config / "kioslaverc")).value(kKdeProxyGroup, "ProxyType"),
              "1");
    ::close(client);
    EXPECT_EQ(helper.waitForExit(), 0);
    // And again after the restore, which leaves out the key the file lacked.
    EXPECT_TRUE(monitor.waitForLineContaining("member=reparseSlaveConfiguration"));
    EXPECT_EQ(KConfigFile::parse(vardun::platform::readFile(config / "kioslaverc")).value(kKdeProxyGroup, "ProxyType"),
              std::nullopt);
}

} // namespace
