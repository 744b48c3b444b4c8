#include "launch_menu/model/DesktopApplications.h"
#include "platform/XdgPaths.h"
#include "tests/launch_menu/LaunchMenuTestSupport.h"

namespace vardun::testing {
namespace {

using DesktopApplicationsTest = LaunchMenuFixture;

TEST_F(DesktopApplicationsTest, ReadsOnlyShownApplicationsWithACommand)
{
    const QString tool = writeExecutable("tool", "#!/bin/sh\n");
    const QString fish = writeExecutable("fish", "#!/bin/sh\n");
    struct Case {
        const char* name;
        QString body;
        bool listedOnly;
        std::optional<QString> expectedName; // none: not an application
        QString expectedProgram;
    };
    const Case cases[] = {
        {"named", "Name=Tool\nExec=" + tool + " %U\n", true, QString("Tool"), tool},
        {"unnamed", "Exec=" + tool + "\n", true, QString("unnamed"), tool},
        {"hidden", "Name=H\nHidden=true\nExec=" + tool + "\n", false, std::nullopt, {}},
        {"nodisplay-listed", "Name=N\nNoDisplay=true\nExec=" + tool + "\n", true, std::nullopt, {}},
        {"nodisplay-direct", "Name=N\nNoDisplay=true\nExec=" + tool + "\n", false, QString("N"), tool},
        {"no-exec", "Name=E\n", false, std::nullopt, {}},
        // env runs the program in its place; flatpak's processes say nothing of the application.
        {"env", "Name=Env\nExec=env A=1 " + tool + "\n", false, QString("Env"), tool},
        {"flatpak", "Name=F\nExec=flatpak run org.x.F\n", false, QString("F"), {}},
        // The index of desktop entries takes these for launchers too: one list.
        {"fish", "Name=S\nExec=" + fish + " -c tool\n", false, QString("S"), {}},
        {"env-path", "Name=V\nExec=/usr/bin/env A=1 " + tool + " %U\n", false, QString("V"), tool},
        {"on-path", "Name=P\nExec=tool --new\n", false, QString("P"), {}},
        {"missing", "Name=M\nExec=/nonexistent/app\n", false, QString("M"), {}},
    };
    for (const Case& c : cases) {
        const auto application = loadLaunchableApplication(writeEntry(c.name, c.body), c.listedOnly);
        ASSERT_EQ(application.has_value(), c.expectedName.has_value()) << c.name;
        if (!application)
            continue;
        EXPECT_EQ(application->name, *c.expectedName) << c.name;
        EXPECT_EQ(application->identifier, QString(c.name)) << c.name;
        // "on-path" resolves through PATH, which holds no scratch folder.
        EXPECT_EQ(application->program, c.expectedProgram) << c.name;
    }
    const auto link = writeEntry("link", "Name=L\nURL=https://127.0.0.1/\n");
    QFile file(link);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("[Desktop Entry]\nType=Link\nName=L\nExec=/bin/true\n");
    file.close();
    EXPECT_FALSE(loadLaunchableApplication(link).has_value());
}

TEST_F(DesktopApplicationsTest, CommandLineDropsDocumentCodesAndFillsTheOthers)
{
    struct Case {
        QString exec;
        QStringList expected;
    };
    const Case cases[] = {
        {"app %U", {"app"}},
        {"app %f --flag", {"app", "--flag"}},
        {"app %i", {"app", "--icon", "app-icon"}},
        {"app --name=%c --from=%k", {"app", "--name=The App", "--from=" + path("share/applications/codes.desktop")}},
        {"app 100%% --x%u", {"app", "100%", "--x"}},
        {"\"/opt/my app/bin\" \"a \\\"q\\\"\"", {"/opt/my app/bin", "a \"q\""}},
    };
    for (const Case& c : cases) {
        const auto application = entry("codes", "Name=The App\nIcon=app-icon\nExec=" + c.exec + "\n");
        EXPECT_EQ(launchCommandLine(application), c.expected) << c.exec.toStdString();
    }
}

TEST_F(DesktopApplicationsTest, LeadingArgumentsTellAHostsApplicationsApart)
{
    struct Case {
        QString exec;
        QStringList expected;
    };
    const Case cases[] = {
        {"gedit %U", {}},
        {"konsole -e htop", {"-e", "htop"}},
        {"gjs /usr/share/app/main.js %U --x", {"/usr/share/app/main.js"}},
        {"electron app.asar --name=%c", {"app.asar"}},
        {"env A=1 -u B python3.11 tool.py %f", {"tool.py"}},
        {"/usr/bin/env GDK_BACKEND=x11 app --mode 50%%", {"--mode", "50%"}},
        {"app %i --after", {}},
    };
    for (const Case& c : cases) {
        const auto application = entry("hosted", "Name=Hosted\nIcon=i\nExec=" + c.exec + "\n");
        EXPECT_EQ(launchLeadingArguments(application), c.expected) << c.exec.toStdString();
    }
}

TEST_F(DesktopApplicationsTest, InstalledApplicationsAreSortedAndTheUsersEntriesHideTheSystems)
{
    writeEntry("zeta", "Name=zeta\nExec=/bin/true\n");
    writeEntry("alpha", "Name=Alpha\nExec=/bin/true\n");
    writeEntry("beta", "Name=beta\nExec=/bin/true\n");
    writeEntry("beta2", "Name=Beta Two\nExec=/bin/true\n");
    writeEntry("secret", "Name=Secret\nNoDisplay=true\nExec=/bin/true\n");
    QDir().mkpath(path("share/applications/kde"));
    QFile nested(path("share/applications/kde/edit.desktop"));
    nested.open(QIODevice::WriteOnly);
    nested.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true\n");
    nested.close();
    // The user's own folder comes first: its alpha replaces the system's.
    const QString userApplications = QString::fromStdString(platform::xdgDataHome().string()) + "/applications";
    QDir().mkpath(userApplications);
    QFile own(userApplications + "/alpha.desktop");
    own.open(QIODevice::WriteOnly);
    own.write("[Desktop Entry]\nType=Application\nName=Alpha Mine\nExec=/bin/true\n");
    own.close();

    QStringList names;
    QStringList identifiers;
    for (const auto& application : installedLaunchableApplications()) {
        names << application.name;
        identifiers << application.identifier;
    }
    QFile::remove(userApplications + "/alpha.desktop");
    EXPECT_EQ(names, (QStringList {"Alpha Mine", "beta", "Beta Two", "Editor", "zeta"}));
    EXPECT_EQ(identifiers, (QStringList {"alpha", "beta", "beta2", "kde-edit", "zeta"}));
}

} // namespace
} // namespace vardun::testing
