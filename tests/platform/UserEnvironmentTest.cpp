// Where there is no session bus, Vardun sets DBUS_SESSION_BUS_ADDRESS to
// "disabled:" for itself (so that neither Qt nor GLib starts one); every
// program it starts gets the user's value back, whichever way it starts.

#include "platform/ChildProcess.h"
#include "platform/SessionBus.h"
#include "platform/TrustStoreNss.h"
#include "tests/support/TestSupport.h"

#include <QStandardPaths>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace vardun::platform {
namespace {

using vardun::testing::ScopedEnv;
using vardun::testing::TemporaryDirectory;

// Programs on a PATH of their own, each writing what it got for
// DBUS_SESSION_BUS_ADDRESS ("unset", or "set:<value>") to <name>.bus.
class RecordingPrograms {
public:
    RecordingPrograms()
    {
        std::filesystem::create_directories(bin());
        for (const char* tool : {"sh", "mv", "printf"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (!found.isEmpty())
                std::filesystem::create_symlink(found.toStdString(), bin() / tool);
        }
        // The desktop's opener, a terminal GLib knows (for Terminal=true
        // entries), the NSS tool, and a program of an entry of its own.
        for (const char* name : {"xdg-open", "xterm", "certutil", "recorder"}) {
            const std::string record = (folder_.path() / name).string() + ".bus";
            std::ofstream(bin() / name) << "#!/bin/sh\n"
                                           "if [ \"${DBUS_SESSION_BUS_ADDRESS+set}\" = set ]; then\n"
                                           "  printf 'set:%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '"
                                        << record << ".part'\nelse\n  printf unset > '" << record << ".part'\nfi\nmv '"
                                        << record << ".part' '" << record << "'\n";
            std::filesystem::permissions(bin() / name, std::filesystem::perms::owner_all);
        }
    }

    std::filesystem::path bin() const { return folder_.path() / "bin"; }
    std::filesystem::path folder() const { return folder_.path(); }

    // What the program recorded, once it did.
    std::optional<std::string> recorded(const std::string& name) const
    {
        std::ifstream in(folder_.path() / (name + ".bus"));
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void forget(const std::string& name) const { std::filesystem::remove(folder_.path() / (name + ".bus")); }

private:
    TemporaryDirectory folder_;
};

// A desktop entry launched by GLib, as DesktopApplication::open launches
// the entries it leaves to GLib.
void launchWithGLib(const std::filesystem::path& entry)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << entry;
    GAppLaunchContext* context = newUserLaunchContext();
    GError* error = nullptr;
    const gboolean started = g_app_info_launch_uris(G_APP_INFO(info), nullptr, context, &error);
    g_object_unref(context);
    g_object_unref(info);
    EXPECT_TRUE(started) << (error ? error->message : "");
    g_clear_error(&error);
}

TEST(UserEnvironmentTest, EveryWayOfStartingAProgramGivesItTheUsersSessionBusAddress)
{
    RecordingPrograms programs;
    const std::filesystem::path recorder = programs.bin() / "recorder";
    // A terminal entry (GLib runs it in the terminal it finds), and one
    // started over D-Bus where there is a bus (GLib runs its command where
    // there is none): the two kinds DesktopApplication leaves to GLib.
    std::ofstream(programs.folder() / "terminal.desktop")
        << "[Desktop Entry]\nType=Application\nName=In a Terminal\nExec=" << recorder.string() << "\nTerminal=true\n";
    std::ofstream(programs.folder() / "com.vardunapp.TestRecorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Activated\nExec=" << recorder.string()
        << "\nDBusActivatable=true\n";

    struct Way {
        const char* name;
        // The program that records.
        const char* program;
        std::function<void()> start;
    };
    const std::vector<Way> ways = {
        {"our own child", "recorder",
         [&] {
             const auto started = spawnOwnChild({QString::fromStdString(recorder.string()), {}, {}});
             ASSERT_TRUE(std::holds_alternative<qint64>(started));
             ::waitpid(pid_t(std::get<qint64>(started)), nullptr, 0);
         }},
        {"detached", "recorder",
         [&] {
             const auto started = spawnDetached({QString::fromStdString(recorder.string()), {}, {}});
             ASSERT_TRUE(std::holds_alternative<qint64>(started));
         }},
        {"a page or folder opened on the desktop", "xdg-open",
         [&] { EXPECT_TRUE(openWithDesktop(QUrl(QStringLiteral("https://example.invalid/")))); }},
        {"a terminal entry launched by GLib", "xterm", [&] { launchWithGLib(programs.folder() / "terminal.desktop"); }},
        {"a D-Bus activatable entry launched by GLib", "recorder",
         [&] { launchWithGLib(programs.folder() / "com.vardunapp.TestRecorder.desktop"); }},
        {"the NSS tool", "certutil",
         [&] {
             std::filesystem::create_directories(programs.folder() / "nssdb");
             std::ofstream(programs.folder() / "nssdb" / "cert9.db");
             try {
                 NssTrustStore(programs.folder() / "nssdb").status(CertificateFingerprint {});
             } catch (const TrustStoreError&) {
                 // The stand-in answers nothing a real certutil would.
             }
         }},
    };

    TemporaryDirectory runtime;
    const struct {
        const char* name;
        // The user's DBUS_SESSION_BUS_ADDRESS; std::nullopt: unset.
        std::optional<std::string> user;
        bool prevented;
    } cases[] = {
        {"unset", std::nullopt, true},
        {"empty", "", true},
        {"a bus", "unix:path=" + (runtime.path() / "a-bus").string(), false},
    };
    ScopedEnv path("PATH", programs.bin().string());
    ScopedEnv noBusInRuntime("XDG_RUNTIME_DIR", runtime.path().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.user.value_or(""));
        if (!c.user)
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        preventSessionBusAutolaunch();
        ASSERT_EQ(sessionBusAutolaunchPrevented(), c.prevented);
        const char* own = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_EQ(std::string(own ? own : "(unset)"), c.prevented ? "disabled:" : *c.user);
        const std::string expected = c.user ? "set:" + *c.user : "unset";
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            programs.forget(way.program);
            way.start();
            ASSERT_TRUE(vardun::testing::spinUntil([&] { return programs.recorded(way.program).has_value(); }));
            EXPECT_EQ(programs.recorded(way.program), expected);
        }
    }
}

} // namespace
} // namespace vardun::platform
