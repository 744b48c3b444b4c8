#include "core/flows/ClientApplication.h"
#include "core/desktop/DesktopEntryIndex.h"

#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/OrderedSet.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <unordered_set>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TemporaryDirectory;

void writeFile(const fs::path& path, const std::string& text, bool executable = false)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(ClientApplication, PackagedApplicationsAndSystemProcesses)
{
    struct Case {
        const char* path;
        std::optional<QString> bundle;
        bool isSystemProcess;
    };
    const std::vector<Case> cases {
        {"/var/lib/flatpak/app/org.mozilla.firefox/x86_64/stable/abc123/files/lib/firefox/firefox",
         "/var/lib/flatpak/app/org.mozilla.firefox", false},
        {"/home/ana/.local/share/flatpak/app/com.example.Tool/current/active/files/bin/tool",
         "/home/ana/.local/share/flatpak/app/com.example.Tool", false},
        {"/snap/chromium/2529/usr/lib/chromium-browser/chrome", "/snap/chromium", false},
        {"/snap/bin/chromium", std::nullopt, false},
        {"/tmp/.mount_EditorAbC123/usr/bin/editor", "/tmp/.mount_EditorAbC123", false},
        {"/tmp/.mount_x", std::nullopt, false},
        {"/usr/bin/curl", std::nullopt, false},
        {"/usr/lib/systemd/systemd-resolved", std::nullopt, true},
        {"/usr/libexec/gvfsd", std::nullopt, true},
        {"/usr/sbin/avahi-daemon", std::nullopt, true},
        {"/lib/systemd/systemd-timesyncd", std::nullopt, true},
        {"/usr/lib64/thing", std::nullopt, false},
        {"/usr/library/thing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto bundle = classifyBundle(c.path);
        EXPECT_EQ(bundle ? std::optional<QString>(bundle->bundlePath) : std::nullopt, c.bundle) << c.path;
        if (bundle) {
            EXPECT_EQ(bundle->kind, BundleKind::generalApp) << c.path;
        }
        const Application app("x", QString(c.path));
        EXPECT_EQ(app.isSystemProcess(), c.isSystemProcess) << c.path;
        EXPECT_FALSE(app.isSimulatorSystemProcess());
        EXPECT_EQ(app.bundlePath(), c.bundle) << c.path;
    }
    EXPECT_FALSE(Application("x", std::nullopt).isSystemProcess());
    EXPECT_EQ(Application("x", std::nullopt).bundlePath(), std::nullopt);
    EXPECT_EQ(SimulatorPlatformCache::shared().platform("/usr/bin/curl"), std::nullopt);
}

TEST(ClientApplication, DesktopFileApplications)
{
    TemporaryDirectory dir;
    const fs::path home = dir.path() / "data";
    const fs::path system = dir.path() / "system";
    ScopedEnv dataHome("XDG_DATA_HOME", home.string());
    ScopedEnv dataDirs("XDG_DATA_DIRS", system.string());

    const fs::path editor = dir.path() / "opt" / "my editor" / "editor";
    const fs::path viewer = dir.path() / "opt" / "viewer";
    const fs::path linked = dir.path() / "bin" / "viewer";
    writeFile(editor, "#!/bin/sh\n", true);
    writeFile(viewer, "#!/bin/sh\n", true);
    fs::create_directories(linked.parent_path());
    fs::create_symlink(viewer, linked);

    // Before any desktop file: a plain executable.
    EXPECT_EQ(classifyBundle(q(editor)), std::nullopt);

    const fs::path editorEntry = home / "applications" / "my-editor.desktop";
    writeFile(editorEntry, "[Desktop Entry]\nType=Application\nName=My Editor\nName[de]=Mein Editor\n"
                           "Exec=env LANG=C \""
                               + editor.string()
                               + "\" --new-window %U\nIcon=my-editor\n"
                                 "[Desktop Action new]\nExec=/usr/bin/other\n");
    // Launched through a link; the process's executable is the target.
    writeFile(system / "applications" / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + linked.string()
                  + " %f\nIcon=" + (dir.path() / "viewer.png").string() + "\n");
    // Hidden, or a shell command: never an application of their program.
    writeFile(system / "applications" / "hidden.desktop",
              "[Desktop Entry]\nType=Application\nHidden=true\nExec=/usr/bin/hidden\n");
    writeFile(system / "applications" / "shell.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c \"echo hi\"\n");
    // The user's file hides the system's file with the same id.
    writeFile(system / "applications" / "my-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Old\nExec=" + viewer.string() + "\nIcon=old\n");

    const auto bundle = classifyBundle(q(editor));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(*bundle, (BundleClassification {q(editorEntry), BundleKind::generalApp}));
    EXPECT_EQ(ApplicationIconCache::shared().match(q(editor)), ApplicationIcon::themeIcon("my-editor"));
    EXPECT_EQ(Application("editor", q(editor)).icon(), ApplicationIcon::themeIcon("my-editor"));

    const auto viewerBundle = classifyBundle(q(viewer));
    ASSERT_TRUE(viewerBundle);
    EXPECT_EQ(viewerBundle->bundlePath, q(system / "applications" / "viewer.desktop"))
        << "not the hidden system my-editor.desktop";
    EXPECT_EQ(ApplicationIconCache::shared().match(q(viewer)), ApplicationIcon::file(q(dir.path() / "viewer.png")));

    EXPECT_EQ(classifyBundle("/bin/sh"), std::nullopt);
    EXPECT_EQ(classifyBundle("/usr/bin/hidden"), std::nullopt);
}

// Debian's Chromium: its desktop file runs /usr/bin/chromium, a script that
// runs /usr/lib/chromium/chromium, the process the traffic comes from.
TEST(ClientApplication, AProgramItsLauncherScriptRunsBelongsToItsApplication)
{
    TemporaryDirectory dir;
    ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    ScopedEnv dataDirs("XDG_DATA_DIRS", (dir.path() / "system").string());
    const fs::path program = dir.path() / "lib" / "browser" / "browser";
    const fs::path script = dir.path() / "bin" / "browser";
    const fs::path elsewhere = dir.path() / "opt" / "other" / "browser";
    writeFile(program, "\177ELF", true);
    writeFile(elsewhere, "\177ELF", true);
    writeFile(script,
              "#!/bin/sh\nAPPNAME=browser\nLIBDIR=" + (dir.path() / "lib").string()
                  + "/$APPNAME\nexec $LIBDIR/$APPNAME \"$@\"\n",
              true);
    const fs::path entry = dir.path() / "system" / "applications" / "browser.desktop";
    writeFile(entry,
              "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + script.string() + " %U\nIcon=web-browser\n");
    writeFile(dir.path() / "system" / "applications" / "chromium.desktop",
              "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\nIcon=chromium\n");

    const auto bundle = classifyBundle(q(program));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath, q(entry));
    EXPECT_EQ(ApplicationIconCache::shared().match(q(program)), ApplicationIcon::themeIcon("web-browser"));
    EXPECT_EQ(classifyBundle(q(elsewhere)), std::nullopt) << "the same name, a folder the script does not run from";

    // This machine's own Chromium, where Debian installed it: an application,
    // not the System row.
    const fs::path chromium = "/usr/lib/chromium/chromium";
    if (const auto missing = testing::notInstalled({chromium.string(), "/usr/bin/chromium"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    EXPECT_FALSE(Application("chromium", q(chromium)).isSystemProcess());
    EXPECT_FALSE(isSystemProcessPath(std::string_view(chromium.c_str())));
    EXPECT_TRUE(Application("x", QStringLiteral("/usr/lib/systemd/systemd-resolved")).isSystemProcess());
}

TEST(ClientApplication, DesktopEntryExecValues)
{
    struct Case {
        const char* exec;
        std::optional<QString> program;
    };
    const std::vector<Case> cases {
        {"/usr/bin/app %U", "/usr/bin/app"},
        {"\"/opt/My App/app\" --x", "/opt/My App/app"},
        {"\"/opt/q\\\"uote/app\"", "/opt/q\"uote/app"},
        {"env A=1 B=2 app -f", "app"},
        {"env -u X app", "app"},
        {"  app", "app"},
        {"", std::nullopt},
        {"env A=1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopEntryProgram(c.exec), c.program) << c.exec;
}

TEST(ClientApplication, IconCacheKeepsWhatItFound)
{
    TemporaryDirectory dir;
    auto& cache = ApplicationIconCache::shared();
    const QString missing = q(dir.path() / "gone");
    EXPECT_EQ(cache.match(missing), ApplicationIconCache::executableBinaryIcon());
    EXPECT_TRUE(cache.contains(missing));

    // A file made afterwards does not change a kept answer.
    writeFile(dir.path() / "gone", "#!/bin/sh\n", true);
    EXPECT_EQ(cache.match(missing), ApplicationIconCache::executableBinaryIcon());

    EXPECT_EQ(cache.match(""), ApplicationIconCache::executableBinaryIcon());
    EXPECT_FALSE(cache.contains(""));

    const fs::path tool = dir.path() / "tool";
    writeFile(tool, "#!/bin/sh\n", true);
    EXPECT_EQ(cache.match(q(tool)), ApplicationIcon::themeIcon("application-x-executable"));
    EXPECT_TRUE(cache.contains(q(tool)));
    EXPECT_EQ(ApplicationIconCache::copiedWorkspaceIcon(q(dir.path())), ApplicationIcon::themeIcon("folder"));
    EXPECT_EQ(Application("gone", std::nullopt).icon(), ApplicationIconCache::executableBinaryIcon());
}

TEST(ClientApplication, EqualityHashAndDescription)
{
    const Application withPath("curl", QString("/usr/bin/curl"));
    const Application withoutPath("curl", std::nullopt);
    EXPECT_NE(withPath, withoutPath);
    EXPECT_EQ(withoutPath, Application("curl", std::nullopt));
    EXPECT_EQ(withPath, Application("curl", QString("/usr/bin/curl")));
    EXPECT_NE(withPath, Application("wget", QString("/usr/bin/curl")));
    EXPECT_EQ(qHash(withPath), qHash(Application("curl", QString("/usr/bin/curl"))));
    EXPECT_NE(qHash(withPath), qHash(withoutPath));
    // The marker keeps an empty path apart from none.
    EXPECT_NE(qHash(Application("a", QString())), qHash(Application("a", std::nullopt)));
    const std::unordered_set<Application> set {withPath, withoutPath, Application("curl", std::nullopt)};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(withPath.debugDescription(), R"(Application(name: "curl", path: "/usr/bin/curl"))");
    EXPECT_EQ(withoutPath.debugDescription(), R"(Application(name: "curl", path: "nil"))");
}

TEST(ClientApplication, Coding)
{
    struct Case {
        const char* json;
        std::optional<Application> decoded;
    };
    const std::vector<Case> cases {
        {R"({"name":"curl","path":"\/usr\/bin\/curl"})", Application("curl", QString("/usr/bin/curl"))},
        {R"({"name":"curl"})", Application("curl", std::nullopt)},
        {R"({"path":null,"name":"curl"})", Application("curl", std::nullopt)},
        {R"({"path":"/x"})", std::nullopt},
        {R"({"name":"curl","path":7})", std::nullopt},
        {R"({"name":1})", std::nullopt},
        {R"(["curl"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Application::decode(c.json), c.decoded) << c.json;

    EXPECT_EQ(Application("curl", QString("/usr/bin/curl")).encodedJson(),
              R"({"name":"curl","path":"\/usr\/bin\/curl"})");
    EXPECT_EQ(Application("curl", std::nullopt).encodedJson(), R"({"name":"curl"})");
    const auto decoded = Application::decode(R"({"name":"x"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->icon(), ApplicationIconCache::executableBinaryIcon());
}

class ClientApplicationSettings : public testing::SettingsTest {};

TEST_F(ClientApplicationSettings, PinnedApplicationsRoundTripThroughTheSettings)
{
    const SettingsKey<OrderedSet<Application>> key("testPinnedApplications", "testPinnedApplications", {});
    const OrderedSet<Application> pinned {Application("curl", QString("/usr/bin/curl")),
                                          Application("Unknown", std::nullopt)};
    key.set(pinned);
    EXPECT_EQ(key.get(), pinned);
    const auto raw = stored("testPinnedApplications");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->toList().value(1).toString(), R"({"name":"Unknown"})");
}

TEST(ClientApplication, ClientDetailRepresentation)
{
    const ClientProcess child {42, "curl", QString("/usr/bin/curl"), ApplicationIcon::themeIcon("a")};
    const ClientProcess root {7, "bash", QString("/usr/bin/bash"), ApplicationIcon::themeIcon("b")};
    const ClientDetail alone(LocalClient {child, std::nullopt});
    const ClientDetail tree(LocalClient {child, root});
    const ClientDetail remote(RemoteClient {"10.0.0.9", "10.0.0.9:5000", RemoteClient::deviceIcon()});
    EXPECT_EQ(alone.representationName(), "curl");
    EXPECT_EQ(alone.representationIcon(), ApplicationIcon::themeIcon("a"));
    EXPECT_EQ(tree.representationName(), "bash");
    EXPECT_EQ(tree.representationIcon(), ApplicationIcon::themeIcon("b"));
    EXPECT_EQ(remote.representationName(), "10.0.0.9");
    EXPECT_EQ(remote.representationIcon(), ApplicationIcon::named("MacDevice"));
    EXPECT_TRUE(alone.isLocal());
    EXPECT_FALSE(remote.isLocal());
}

TEST(ClientApplication, ClientDetailFromAFlow)
{
    ostra::flow::ClientInfo rooted;
    rooted.pid = 1234;
    rooted.processName = "curl";
    rooted.processPath = "/usr/bin/curl";
    rooted.rootPid = 1;
    rooted.rootProcessName = "bash";
    rooted.rootProcessPath = "/usr/bin/bash";
    auto& icons = ApplicationIconCache::shared();
    const ClientDetail detail(*testing::makeTestFlow().flow);
    const ClientDetail rootedDetail(*testing::makeTestFlow(kGet, rooted).flow);
    EXPECT_EQ(rootedDetail, ClientDetail(LocalClient {
                                ClientProcess {1234, "curl", QString("/usr/bin/curl"), icons.match("/usr/bin/curl")},
                                ClientProcess {1, "bash", QString("/usr/bin/bash"), icons.match("/usr/bin/bash")}}));
    EXPECT_EQ(detail, ClientDetail(LocalClient {ClientProcess {std::nullopt, "Unknown", std::nullopt,
                                                               ApplicationIconCache::executableBinaryIcon()},
                                                std::nullopt}))
        << "nothing known: no id, \"Unknown\", no root";

    ostra::flow::ClientInfo remote;
    remote.isLocal = false;
    remote.sourceIp = "192.0.2.7";
    remote.sourceAddr = "192.0.2.7:5000";
    remote.processName = "ignored";
    const ClientDetail remoteDetail(*testing::makeTestFlow(kGet, remote).flow);
    EXPECT_EQ(remoteDetail, ClientDetail(RemoteClient {"192.0.2.7", "192.0.2.7:5000", RemoteClient::deviceIcon()}));
}

} // namespace
} // namespace vardun
