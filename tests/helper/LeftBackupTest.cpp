#include "helper/protocol/HelperChannel.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/XdgPaths.h"
#include "tests/helper/HelperProcess.h"
#include "tests/support/SessionBusUnderTest.h"

#include <gtest/gtest.h>

using vardun::testing::ChildProcess;

namespace {

// Sets variables of this process (an empty value removes one) for as long
// as it lives: the application's restore runs the helper in its own
// environment.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

enum class Died { application, helper, both };

// The user's own proxy in both desktops' settings: kioslaverc as KDE's
// kwriteconfig5 writes it, GNOME's in dconf on a session bus of the test's
// own. Vardun's helper takes one desktop's over for a client of this
// program (the probe of HelperProcessTest.cpp), then dies, or its client
// does, or both; whoever comes next gives the user's settings back, in the
// desktop the backup names.
class LeftBackupTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started());
        kioslaverc = vardun::platform::xdgConfigHome() / "kioslaverc";
        std::filesystem::remove(kioslaverc);
        const struct {
            const char* key;
            const char* value;
        } corporate[] = {{"ProxyType", "1"},
                         {"httpProxy", "http://proxy.corp 3128"},
                         {"httpsProxy", "http://proxy.corp 3128"},
                         {"NoProxyFor", "localhost,.corp"}};
        for (const auto& entry : corporate) {
            ChildProcess kwriteconfig({"kwriteconfig5", "--file", kioslaverc.string(), "--group", "Proxy Settings",
                                       "--key", entry.key, entry.value},
                                      {{"QT_QPA_PLATFORM", "offscreen"}});
            ASSERT_EQ(kwriteconfig.waitForExit(), 0) << "kwriteconfig5 (libkf5config-bin) " << entry.key;
        }
        kdeOriginal = vardun::platform::readFile(kioslaverc);
    }

    std::map<std::string, std::string> desktop(const std::string& name) const
    {
        std::map<std::string, std::string> environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()},
                                                          {"GSETTINGS_BACKEND", "dconf"},
                                                          {"XDG_CURRENT_DESKTOP", name}};
        if (name == kNoStore) {
            // Neither KDE nor GNOME's settings where anyone reads them.
            environment["XDG_CURRENT_DESKTOP"] = "";
            environment["GSETTINGS_BACKEND"] = "memory";
        }
        return environment;
    }

    std::string gnomeSettings(const std::vector<std::string>& arguments, bool all = false)
    {
        std::vector<std::string> command = {"gsettings"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess gsettings(command, desktop("GNOME"));
        std::string output;
        while (auto line = gsettings.waitForLine("")) {
            output += *line + "\n";
            if (!all)
                break;
        }
        gsettings.waitForExit();
        return output;
    }
    std::string gnomeNow() { return gnomeSettings({"list-recursively", "org.gnome.system.proxy"}, true); }

    // Both desktops as the user left them: GNOME's on an automatic
    // configuration of its own.
    void resetUsersSettings()
    {
        vardun::platform::writeFileAtomically(kioslaverc, kdeOriginal);
        if (!gnomeOriginal.empty() && gnomeNow() == gnomeOriginal)
            return;
        gnomeSettings({"reset-recursively", "org.gnome.system.proxy"});
        gnomeSettings({"set", "org.gnome.system.proxy", "autoconfig-url", "http://127.0.0.1:9/corp.pac"});
        gnomeSettings({"set", "org.gnome.system.proxy", "mode", "auto"});
        gnomeOriginal = gnomeNow();
        ASSERT_NE(gnomeOriginal.find("mode 'auto'"), std::string::npos) << "dconf is not reached: " << gnomeOriginal;
    }

    // The helper as the socket unit starts it (the socket handed over), or
    // as the application starts it where there is no systemd.
    std::unique_ptr<ChildProcess> startHelper(const std::string& desktopName, bool systemd)
    {
        const std::filesystem::path socket = vardun::helper::helperSocketPath();
        vardun::helper::prepareSocketDirectory(socket.parent_path());
        std::filesystem::remove(socket);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        if (!systemd)
            return std::make_unique<ChildProcess>(
                std::vector<std::string> {vardun::testing::builtHelperProgram().string(), "--client", self},
                desktop(desktopName));
        activatedSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::bind(activatedSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(activatedSocket, 8) != 0)
            return nullptr;
        return std::make_unique<ChildProcess>(
            std::vector<std::string> {"sh", "-c", "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\"",
                                      vardun::testing::builtHelperProgram().string(), "--client", self},
            desktop(desktopName), activatedSocket);
    }

    // The application: applies Vardun's proxy through the helper and holds
    // its session.
    std::unique_ptr<ChildProcess> startClient()
    {
        auto environment = desktop("");
        environment["VARDUN_HELPER_PROBE_SOCKET"] = vardun::helper::helperSocketPath().string();
        environment["VARDUN_HELPER_PROBE_HOLD"] = "1";
        return std::make_unique<ChildProcess>(
            std::vector<std::string> {std::filesystem::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=HelperClientProbe.Run"},
            environment);
    }

    // The application's restore at its start or quit, in its environment.
    bool applicationRestores(const std::string& desktopName)
    {
        ScopedEnvironment environment(desktop(desktopName));
        vardun::platform::PrivilegedHelperTool tool({{vardun::testing::builtHelperProgram()},
                                                     "/usr/bin/vardun",
                                                     "/nonexistent",
                                                     false,
                                                     vardun::platform::runCommand});
        return tool.restoreLeftBackup();
    }

    void TearDown() override
    {
        if (activatedSocket >= 0)
            ::close(activatedSocket);
    }

    static constexpr const char* kNoStore = "no store";
    vardun::testing::SessionBusUnderTest bus;
    std::filesystem::path kioslaverc;
    std::string kdeOriginal, gnomeOriginal;
    int activatedSocket = -1;
};

TEST_F(LeftBackupTest, TheUsersSettingsComeBackInTheDesktopTheBackupNames)
{
    // `restoring`: the desktop where the settings are given back, "" for
    // none named (the login unit's environment: GNOME's settings are found).
    // The application's death alone: its helper restores. The helper's
    // alone: the application gives them back as it quits. Both: systemd's
    // restore at login, else the application's next start.
    const struct {
        const char* backup;
        const char* restoring;
        bool systemd;
        Died died;
    } cases[] = {
        {"KDE", "KDE", true, Died::application}, {"GNOME", "GNOME", false, Died::application},
        {"KDE", "KDE", false, Died::helper},     {"GNOME", "GNOME", true, Died::helper},
        {"KDE", "", true, Died::both},           {"KDE", "GNOME", false, Died::both},
        {"KDE", kNoStore, true, Died::both},     {"KDE", "KDE", false, Died::both},
        {"GNOME", "KDE", true, Died::both},      {"GNOME", "KDE", false, Died::both},
        {"GNOME", "", true, Died::both},         {"GNOME", kNoStore, false, Died::both},
    };
    const char* deaths[] = {"application", "helper", "both"};
    for (const auto& c : cases) {
        const std::string name = std::string(c.backup) + " backup, restored on '" + c.restoring + "', "
                                 + (c.systemd ? "systemd" : "no systemd")
                                 + ", died: " + deaths[static_cast<int>(c.died)];
        SCOPED_TRACE(name);
        resetUsersSettings();
        const bool kde = std::string(c.backup) == "KDE";

        auto helper = startHelper(c.backup, c.systemd);
        ASSERT_TRUE(helper && helper->started());
        if (!c.systemd)
            ASSERT_TRUE(
                vardun::testing::spinUntil([] { return std::filesystem::exists(vardun::helper::helperSocketPath()); }));
        auto client = startClient();
        const auto reply = client->waitForLine("PROBE ");
        ASSERT_TRUE(reply && reply->find("success") != std::string::npos) << reply.value_or("no answer");
        ASSERT_TRUE(client->waitForLine("PROBE HOLDING"));
        if (kde)
            ASSERT_NE(vardun::platform::readFile(kioslaverc).find("127.0.0.1"), std::string::npos);
        else
            ASSERT_EQ(gnomeSettings({"get", "org.gnome.system.proxy", "mode"}), "'manual'\n");
        ASSERT_TRUE(std::filesystem::exists(vardun::helper::helperBackupPath()));

        switch (c.died) {
        case Died::application:
            client->kill(SIGKILL);
            EXPECT_EQ(helper->waitForExit(), 0);
            break;
        case Died::helper:
            helper->kill(SIGKILL);
            helper->waitForExit();
            EXPECT_TRUE(applicationRestores(c.restoring));
            client->kill(SIGTERM);
            break;
        case Died::both: {
            helper->kill(SIGKILL);
            helper->waitForExit();
            client->kill(SIGKILL);
            client->waitForExit();
            if (c.systemd) {
                ChildProcess atLogin({vardun::testing::builtHelperProgram().string(), "--restore"},
                                     desktop(c.restoring));
                EXPECT_EQ(atLogin.waitForExit(), 0);
            } else {
                EXPECT_TRUE(applicationRestores(c.restoring));
            }
            break;
        }
        }

        if (!kde && std::string(c.restoring) == kNoStore) {
            // GNOME's settings cannot be reached: the backup waits for a
            // start where they can.
            EXPECT_NE(gnomeNow(), gnomeOriginal);
            ASSERT_TRUE(std::filesystem::exists(vardun::helper::helperBackupPath()));
            EXPECT_TRUE(applicationRestores("GNOME"));
        }
        EXPECT_EQ(vardun::platform::readFile(kioslaverc), kdeOriginal);
        EXPECT_EQ(gnomeNow(), gnomeOriginal);
        EXPECT_FALSE(std::filesystem::exists(vardun::helper::helperBackupPath()));
        if (activatedSocket >= 0) {
            ::close(activatedSocket);
            activatedSocket = -1;
        }
    }
}

} // namespace
