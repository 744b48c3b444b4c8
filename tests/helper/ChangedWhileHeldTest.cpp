#include "helper/DesktopProxySettings.h"
#include "helper/protocol/HelperChannel.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "tests/helper/HelperProcess.h"
#include "tests/helper/PrivateDconf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace vardun::helper;
using vardun::platform::PrivilegedHelperTool;
using vardun::platform::SystemProxyConfigurator;
using vardun::platform::SystemProxyConfiguratorError;
using vardun::testing::ChildProcess;
using nlohmann::json;

namespace {

// One key of a desktop's proxy settings with its value, written as the user
// sets it and as the desktop's file shows it: GNOME's schema and key
// (gsettings; dconf dump), or KDE's group and key (kwriteconfig5;
// kioslaverc).
struct Key {
    std::string where;
    std::string name;
    std::string value;
};

// `keys` with `changes` made over them.
std::vector<Key> with(std::vector<Key> keys, const std::vector<Key>& changes)
{
    for (const Key& change : changes) {
        auto same = std::find_if(keys.begin(), keys.end(),
                                 [&](const Key& key) { return key.where == change.where && key.name == change.name; });
        if (same != keys.end())
            same->value = change.value;
        else
            keys.push_back(change);
    }
    return keys;
}

// What the user changed while Vardun held the desktop: the keys as set, the
// keys the settings then hold after the restore (over the user's own), and
// the parts Vardun tells were left.
struct Change {
    const char* what;
    std::vector<Key> set;
    std::vector<Key> after;
    std::vector<std::string> told;
};

// A desktop's settings and the user's ways with them.
struct Desktop {
    const char* store; // the helper's --store
    std::map<std::string, std::string> environment;
    // The user's own manual proxy, before Vardun.
    std::vector<Key> users;
    // A key's group as the file names it.
    std::function<std::string(const std::string& where)> group;
    std::function<void(const Key&)> set;
    // The settings as their file shows them now, byte for byte.
    std::function<std::string()> file;
    // Nothing but the user's own keys.
    std::function<void()> reset;
    std::vector<Change> changes;
    // What a restore of an earlier build's backup (which does not tell which
    // keys the user had set) writes besides: the keys left at their defaults.
    std::vector<Key> earlierBuildAlsoWrites;

    // The file as a desktop writes it: a group per section, its keys in
    // byte order, a blank line between groups (dconf dump and KConfig alike).
    std::string fileOf(const std::vector<Key>& keys) const
    {
        std::map<std::string, std::map<std::string, std::string>> groups;
        for (const Key& key : keys)
            groups[group(key.where)][key.name] = key.value;
        std::string text;
        for (const auto& [name, entries] : groups) {
            text += (text.empty() ? "[" : "\n[") + name + "]\n";
            for (const auto& [key, value] : entries)
                text += key + "=" + value + "\n";
        }
        return text;
    }
};

// The user's manual proxy in GNOME's settings, in a dconf database of its
// own; changes as the user makes them with gsettings.
Desktop gnomeDesktop(const vardun::testing::PrivateDconf& dconf)
{
    const std::string proxy = "org.gnome.system.proxy";
    const std::string http = proxy + ".http";
    Desktop gnome;
    gnome.store = "gnome";
    gnome.environment = dconf.environment;
    gnome.users = {{proxy, "mode", "'manual'"},
                   {proxy, "ignore-hosts", "['localhost', '127.0.0.0/8']"},
                   {http, "host", "'corp-proxy.example'"},
                   {http, "port", "3128"},
                   {proxy + ".https", "host", "'corp-proxy.example'"},
                   {proxy + ".https", "port", "3128"}};
    // org.gnome.system.proxy.http: system/proxy/http.
    gnome.group = [](const std::string& schema) {
        std::string path = schema.substr(std::string("org.gnome.").size());
        std::replace(path.begin(), path.end(), '.', '/');
        return path;
    };
    gnome.set = [&dconf](const Key& key) { dconf.run({"gsettings", "set", key.where, key.name, key.value}); };
    gnome.file = [&dconf] { return dconf.run({"dconf", "dump", "/"}); };
    gnome.reset = [&dconf, users = gnome.users, set = gnome.set] {
        dconf.run({"dconf", "reset", "-f", "/"});
        for (const Key& key : users)
            set(key);
    };
    const Key bypass = {proxy, "ignore-hosts", "['localhost', '*.local', 'intranet.example']"};
    const Key off = {proxy, "mode", "'none'"};
    const Key otherHost = {http, "host", "'proxy.other.example'"};
    const Key ftp = {proxy + ".ftp", "host", "'ftp.example'"};
    gnome.changes = {
        {"nothing", {}, {}, {}},
        {"the bypass list", {bypass}, {bypass}, {ProxySettingsPart::exceptions}},
        {"the mode", {off}, {off}, {ProxySettingsPart::mode}},
        // The host keeps the port it was set with: Vardun's.
        {"the http host", {otherHost}, {otherHost, {http, "port", "8080"}}, {ProxySettingsPart::http}},
        {"a key Vardun never writes", {ftp}, {ftp}, {}},
    };
    gnome.earlierBuildAlsoWrites = {
        {proxy, "autoconfig-url", "''"}, {proxy + ".socks", "host", "''"}, {proxy + ".socks", "port", "0"}};
    return gnome;
}

// The user's manual proxy in KDE's kioslaverc under `directory`; changes as
// the user makes them with kwriteconfig5.
Desktop kdeDesktop(const vardun::testing::TemporaryDirectory& directory)
{
    const std::filesystem::path kioslaverc = directory.path() / "config" / "kioslaverc";
    std::filesystem::create_directories(kioslaverc.parent_path());
    const std::string group = kKdeProxyGroup;
    Desktop kde;
    kde.store = "kde";
    // No session bus: nobody to tell to read the file again.
    kde.environment = {{"XDG_CONFIG_HOME", kioslaverc.parent_path().string()},
                       {"XDG_STATE_HOME", (directory.path() / "state").string()},
                       {"DBUS_SESSION_BUS_ADDRESS", ""}};
    kde.users = {{group, "ProxyType", "1"},
                 {group, "httpProxy", "http://corp-proxy.example 3128"},
                 {group, "httpsProxy", "http://corp-proxy.example 3128"},
                 {group, "NoProxyFor", "localhost,127.0.0.0/8"}};
    kde.group = [](const std::string& name) { return name; };
    kde.set = [kioslaverc](const Key& key) {
        ChildProcess kwriteconfig(
            {"kwriteconfig5", "--file", kioslaverc.string(), "--group", key.where, "--key", key.name, key.value},
            {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(kwriteconfig.waitForExit(), 0) << "kwriteconfig5 (libkf5config-bin) " << key.name;
    };
    kde.file = [kioslaverc] {
        return std::filesystem::exists(kioslaverc) ? vardun::platform::readFile(kioslaverc) : "";
    };
    kde.reset = [kioslaverc, users = kde.users, set = kde.set] {
        std::filesystem::remove(kioslaverc);
        for (const Key& key : users)
            set(key);
    };
    const Key bypass = {group, "NoProxyFor", "localhost,*.local,intranet.example"};
    const Key off = {group, "ProxyType", "0"};
    const Key otherHost = {group, "httpProxy", "http://proxy.other.example 8080"};
    const Key ftp = {group, "ftpProxy", "http://ftp.example 21"};
    kde.changes = {
        {"nothing", {}, {}, {}},
        {"the bypass list", {bypass}, {bypass}, {ProxySettingsPart::exceptions}},
        {"the mode", {off}, {off}, {ProxySettingsPart::mode}},
        {"the http proxy", {otherHost}, {otherHost}, {ProxySettingsPart::http}},
        {"a key Vardun never writes", {ftp}, {ftp}, {}},
    };
    return kde;
}

// The real helper on `desktop`'s settings, and the application's own
// client of it, which takes the desktop over: both end with the object
// unless the test ends them first.
class HeldDesktop {
public:
    HeldDesktop(const Desktop& desktop, const std::filesystem::path& folder)
        : socket_(folder / "helper.sock"), backup_(folder / "state" / "SystemProxyBackup.json")
    {
        // The last helper's socket stays behind it.
        std::filesystem::remove(socket_);
        helper = std::make_unique<ChildProcess>(
            std::vector<std::string> {vardun::testing::builtHelperProgram().string(), "--socket", socket_.string(),
                                      "--client", std::filesystem::read_symlink("/proc/self/exe").string(), "--store",
                                      desktop.store, "--backup", backup_.string()},
            desktop.environment);
        if (vardun::testing::spinUntil([this] { return std::filesystem::exists(socket_); }))
            client = std::make_unique<SystemProxyConfigurator>(
                SystemProxyConfigurator::Options {socket_, vardun::testing::kPatientLimit, {}});
    }

    // Vardun's proxy at `port`, with its bypass list, as the application asks.
    void apply(uint16_t port)
    {
        SystemProxySettings vardun = *SystemProxySettings::httpProxy("127.0.0.1", port);
        vardun.exceptionList = std::vector<std::string> {"localhost", "*.local"};
        client->applySettings(vardun);
    }
    const std::filesystem::path& backup() const { return backup_; }
    const std::filesystem::path& socket() const { return socket_; }

    std::unique_ptr<ChildProcess> helper;
    std::unique_ptr<SystemProxyConfigurator> client;

private:
    std::filesystem::path socket_;
    std::filesystem::path backup_;
};

enum class Way { restore, vardunEnds, helperStopped, restoreAtLogin };

// Vardun's proxy applied through the application's own client over the
// user's manual proxy, one key changed by the user while the helper holds
// the desktop, then the way it ended: each key the user did not change is
// the user's again, the one changed is as the user left it, the file is
// the expected one byte for byte, and what was left is told: in the
// Restore's answer, or in the note the application's next look takes.
void walkEveryChangeAndEnd(const Desktop& desktop, const std::filesystem::path& folder)
{
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Restore System Proxy (and the quit Vardun was asked for)", Way::restore},
                {"Vardun ended by a signal or killed", Way::vardunEnds},
                {"the helper stopped (SIGTERM)", Way::helperStopped},
                {"the restore at login after both were killed", Way::restoreAtLogin}};
    for (const Change& change : desktop.changes) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string("changed: ") + change.what + "; ended: " + way.name);
            desktop.reset();
            ASSERT_EQ(desktop.file(), desktop.fileOf(desktop.users)) << "the user's own are not as the test wrote them";
            HeldDesktop held(desktop, folder);
            ASSERT_TRUE(held.client) << "the helper does not listen";
            ASSERT_NO_THROW(held.apply(8080));
            ASSERT_NE(desktop.file().find("127.0.0.1"), std::string::npos) << desktop.file();
            for (const Key& key : change.set)
                desktop.set(key);

            std::vector<std::string> told;
            switch (way.way) {
            case Way::restore:
                try {
                    EXPECT_TRUE(held.client->restoreConfigs());
                } catch (const SystemProxyConfiguratorError& error) {
                    ASSERT_EQ(error.kind(), SystemProxyConfiguratorError::Kind::leftAsChanged) << error.what();
                    told = error.partsLeftAsChanged();
                    EXPECT_EQ(error.what(), vardun::platform::settingsLeftAsChangedText(change.told, true));
                }
                held.client.reset();
                EXPECT_EQ(held.helper->waitForExit(), 0);
                // Told once: the next start has nothing more to say.
                EXPECT_FALSE(PrivilegedHelperTool::takeSettingsLeftAsChanged(held.backup()).has_value());
                break;
            case Way::vardunEnds:
                held.client.reset();
                EXPECT_EQ(held.helper->waitForExit(), 0);
                break;
            case Way::helperStopped:
                held.helper->kill(SIGTERM);
                EXPECT_EQ(held.helper->waitForExit(), 0);
                held.client.reset();
                break;
            case Way::restoreAtLogin: {
                held.helper->kill(SIGKILL);
                held.helper->waitForExit();
                held.client.reset();
                ASSERT_NE(desktop.file().find("127.0.0.1"), std::string::npos) << "the killed helper gave it back";
                ChildProcess atLogin(
                    {vardun::testing::builtHelperProgram().string(), "--restore", "--backup", held.backup().string()},
                    desktop.environment);
                EXPECT_EQ(atLogin.waitForExit(), 0);
                break;
            }
            }
            if (way.way != Way::restore) {
                if (const auto noted = PrivilegedHelperTool::takeSettingsLeftAsChanged(held.backup())) {
                    told = noted->leftAsChanged;
                    EXPECT_TRUE(noted->didRestore) << "the rest was given back";
                }
            }

            EXPECT_EQ(desktop.file(), desktop.fileOf(with(desktop.users, change.after)));
            EXPECT_EQ(told, change.told);
            EXPECT_FALSE(std::filesystem::exists(held.backup())) << "nothing is left to give back";
        }
    }
}

TEST(ChangedWhileHeldTest, GnomeGivesBackEveryKeyTheUserDidNotChange)
{
    const vardun::testing::PrivateDconf dconf;
    ASSERT_TRUE(dconf.bus.started());
    walkEveryChangeAndEnd(gnomeDesktop(dconf), dconf.directory.path());
}

TEST(ChangedWhileHeldTest, KdeGivesBackEveryKeyTheUserDidNotChange)
{
    const vardun::testing::TemporaryDirectory directory;
    walkEveryChangeAndEnd(kdeDesktop(directory), directory.path());
}

// Vardun's proxy applied over the user's, then the user's change of the
// bypass list (the desktop's second change) made while Vardun holds it.
void applyThenChangeTheBypass(const Desktop& desktop, HeldDesktop& held)
{
    ASSERT_TRUE(held.client) << "the helper does not listen";
    ASSERT_NO_THROW(held.apply(8080));
    for (const Key& key : desktop.changes[1].set)
        desktop.set(key);
}

// The listener moved while the desktop was Vardun's, and the helper applied
// again (the keeper follows the port): what the user changed before that is
// the user's own from then on, and the restore gives it back with the rest,
// nothing left to tell.
TEST(ChangedWhileHeldTest, AnApplyAgainTakesTheUsersChangeAsTheirOwn)
{
    const vardun::testing::PrivateDconf dconf;
    ASSERT_TRUE(dconf.bus.started());
    const vardun::testing::TemporaryDirectory kdeFolder;
    for (const Desktop& desktop : {gnomeDesktop(dconf), kdeDesktop(kdeFolder)}) {
        SCOPED_TRACE(desktop.store);
        const Change& bypass = desktop.changes[1];
        ASSERT_EQ(bypass.told, std::vector<std::string> {ProxySettingsPart::exceptions});
        desktop.reset();
        HeldDesktop held(desktop, desktop.store == std::string("kde") ? kdeFolder.path() : dconf.directory.path());
        ASSERT_NO_FATAL_FAILURE(applyThenChangeTheBypass(desktop, held));
        ASSERT_NO_THROW(held.apply(9090));
        ASSERT_NE(desktop.file().find("9090"), std::string::npos) << desktop.file();
        EXPECT_TRUE(held.client->restoreConfigs());
        EXPECT_EQ(desktop.file(), desktop.fileOf(with(desktop.users, bypass.after)));
    }
}

// Vardun gave up waiting for the answer to its Restore (the helper was
// slow) and closed the connection, as its time-out does: before the answer
// came, or with the answer come but unread. The helper still gives the
// rest back, and what it left, which nobody heard, is in its note for the
// next start to tell.
TEST(ChangedWhileHeldTest, ARestoreWhoseAnswerNobodyReadIsNoted)
{
    const vardun::testing::TemporaryDirectory directory;
    const Desktop kde = kdeDesktop(directory);
    const Change& bypass = kde.changes[1];
    ASSERT_EQ(bypass.told, std::vector<std::string> {ProxySettingsPart::exceptions});
    for (const bool answerCame : {false, true}) {
        SCOPED_TRACE(answerCame ? "closed with the answer unread" : "closed before the answer");
        kde.reset();
        HeldDesktop held(kde, directory.path());
        ASSERT_TRUE(held.client) << "the helper does not listen";
        // The application's side, a frame at a time.
        held.client.reset();
        const int vardun = vardun::testing::connectToHelper(held.socket());
        ASSERT_GE(vardun, 0);
        SystemProxySettings ours = *SystemProxySettings::httpProxy("127.0.0.1", 8080);
        ours.exceptionList = std::vector<std::string> {"localhost", "*.local"};
        EXPECT_EQ(vardun::testing::exchange(vardun, encode(PrivilegedServiceRequest {ApplySystemProxySettings {ours}})),
                  encode(PrivilegedServiceReply {PrivilegedServiceSuccess {SystemProxySettingsApplied {}}}));
        for (const Key& key : bypass.set)
            kde.set(key);

        ASSERT_TRUE(writeFrame(vardun, encode(PrivilegedServiceRequest {RestoreSystemProxyConfigs {}}).dump()));
        if (answerCame) {
            pollfd answer {vardun, POLLIN, 0};
            ASSERT_EQ(::poll(&answer, 1, static_cast<int>(vardun::testing::kPatientLimit.count())), 1) << "no answer";
        }
        ::close(vardun);
        EXPECT_EQ(held.helper->waitForExit(), 0);

        EXPECT_EQ(kde.file(), kde.fileOf(with(kde.users, bypass.after)));
        const auto noted = PrivilegedHelperTool::takeSettingsLeftAsChanged(held.backup());
        ASSERT_TRUE(noted.has_value()) << "what the restore left was told nowhere";
        EXPECT_EQ(noted->leftAsChanged, bypass.told);
        EXPECT_TRUE(noted->didRestore);
        EXPECT_FALSE(std::filesystem::exists(held.backup()));
    }
}

// A backup of an earlier build does not tell which keys were in the
// desktop's file: given back at login, it still leaves the key the user
// changed and gives back the others, as that build wrote them.
TEST(ChangedWhileHeldTest, AnEarlierBuildsBackupLeavesTheUsersChangeToo)
{
    const vardun::testing::PrivateDconf dconf;
    ASSERT_TRUE(dconf.bus.started());
    const vardun::testing::TemporaryDirectory kdeFolder;
    for (const Desktop& desktop : {gnomeDesktop(dconf), kdeDesktop(kdeFolder)}) {
        SCOPED_TRACE(desktop.store);
        const Change& bypass = desktop.changes[1];
        desktop.reset();
        HeldDesktop held(desktop, desktop.store == std::string("kde") ? kdeFolder.path() : dconf.directory.path());
        ASSERT_NO_FATAL_FAILURE(applyThenChangeTheBypass(desktop, held));
        held.helper->kill(SIGKILL);
        held.helper->waitForExit();
        held.client.reset();

        // What an earlier build wrote: the same configurations without the
        // records of which keys the desktop's file held.
        std::function<void(json&)> forget = [&](json& value) {
            if (value.is_object()) {
                value.erase(kGnomeKeysSetKey);
                value.erase(kKdeKeysInFileKey);
                for (auto& [key, member] : value.items())
                    forget(member);
            }
        };
        json document = json::parse(vardun::platform::readFile(held.backup()));
        const std::string written = document.dump();
        forget(document);
        ASSERT_NE(document.dump(), written) << "the backup holds no record to forget";
        vardun::platform::writeFileAtomically(held.backup(), document.dump(), 0600);

        ChildProcess atLogin(
            {vardun::testing::builtHelperProgram().string(), "--restore", "--backup", held.backup().string()},
            desktop.environment);
        EXPECT_EQ(atLogin.waitForExit(), 0);
        EXPECT_EQ(desktop.file(),
                  desktop.fileOf(with(with(desktop.users, bypass.after), desktop.earlierBuildAlsoWrites)));
        const auto noted = PrivilegedHelperTool::takeSettingsLeftAsChanged(held.backup());
        ASSERT_TRUE(noted.has_value());
        EXPECT_EQ(noted->leftAsChanged, bypass.told);
    }
}

} // namespace
