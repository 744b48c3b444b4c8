#include "shell/ProxyLaunchEnvironment.h"
#include "shell/TerminalLauncher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vardun {
namespace {

using TerminalKind = TerminalLauncher::Kind;

const QByteArray kCaPem = "-----BEGIN CERTIFICATE-----\nVARDUN\n-----END CERTIFICATE-----\n";

bool writeLauncherFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readLauncherFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t launcherInodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(CATrustBundle, HoldsTheSystemCAsThenVardunsAndIsRenewedOnlyWhenTheCAChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString system = dir.filePath("system.crt");
    ASSERT_TRUE(writeLauncherFile(system, "SYSTEM-A\nSYSTEM-B")); // no final newline
    const QString bundle = dir.filePath("cache/vardun/ca-bundle.pem");

    ASSERT_EQ(CATrustBundle::ensure(kCaPem, bundle, system), std::nullopt);
    EXPECT_EQ(readLauncherFile(bundle), "SYSTEM-A\nSYSTEM-B\n" + kCaPem);

    const ino_t first = launcherInodeOf(bundle);
    ASSERT_EQ(CATrustBundle::ensure(kCaPem, bundle, system), std::nullopt);
    EXPECT_EQ(launcherInodeOf(bundle), first) << "an unchanged bundle is left in place";

    const QByteArray renewed = "-----BEGIN CERTIFICATE-----\nNEW\n-----END CERTIFICATE-----";
    ASSERT_EQ(CATrustBundle::ensure(renewed, bundle, system), std::nullopt);
    EXPECT_EQ(readLauncherFile(bundle), "SYSTEM-A\nSYSTEM-B\n" + renewed + "\n");
}

TEST(CATrustBundle, Failures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeLauncherFile(dir.filePath("plain"), "x"));
    // Without the system's bundle, Vardun's CA alone.
    ASSERT_EQ(CATrustBundle::ensure(kCaPem, dir.filePath("only.pem"), dir.filePath("missing.crt")), std::nullopt);
    EXPECT_EQ(readLauncherFile(dir.filePath("only.pem")), kCaPem);

    struct Case {
        const char* name;
        QByteArray pem;
        QString bundle;
    };
    const Case cases[] = {
        {"not PEM", "DER\x30\x82", dir.filePath("a.pem")},
        {"empty CA", QByteArray(), dir.filePath("b.pem")},
        {"folder is a file", kCaPem, dir.filePath("plain/bundle.pem")},
    };
    for (const Case& c : cases) {
        EXPECT_NE(CATrustBundle::ensure(c.pem, c.bundle, dir.filePath("missing.crt")), std::nullopt) << c.name;
        EXPECT_FALSE(QFile::exists(c.bundle)) << c.name;
    }
}

TEST(ProxyLaunchVariables, ProxyAndTrustVariables)
{
    const HTTPProxyEnvironment proxy("127.0.0.1:9090");
    const auto variables = proxyLaunchVariables(proxy, "/c/ca-bundle.pem");
    const QStringList expected = {"AWS_CA_BUNDLE",        "CARGO_HTTP_CAINFO",  "CURL_CA_BUNDLE", "DENO_CERT",
                                  "GIT_SSL_CAINFO",       "HTTPS_PROXY",        "HTTP_PROXY",     "NODE_EXTRA_CA_CERTS",
                                  "PERL_LWP_SSL_CA_FILE", "REQUESTS_CA_BUNDLE", "SSL_CERT_FILE",  "http_proxy",
                                  "https_proxy"};
    EXPECT_EQ(variables.keys(), expected);
    for (const QString& name : CATrustBundle::variableNames())
        EXPECT_EQ(variables.value(name), "/c/ca-bundle.pem") << name.toStdString();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        EXPECT_EQ(variables.value(name), "http://127.0.0.1:9090") << name;
    // Without a bundle (the CA could not be had) only the proxy.
    EXPECT_EQ(proxyLaunchVariables(proxy, QString()).size(), 4);
}

TEST(TerminalLauncher, InstalledTerminalsInMenuOrder)
{
    const auto found = TerminalLauncher::installedApplications([](const QString& name) {
        return name == "wezterm" || name == "konsole" || name == "x-terminal-emulator" ? "/usr/bin/" + name : QString();
    });
    const std::vector<TerminalLauncher::Application> expected = {
        {TerminalKind::Konsole, "Konsole", "/usr/bin/konsole"},
        {TerminalKind::XTerminalEmulator, "Default Terminal", "/usr/bin/x-terminal-emulator"},
        {TerminalKind::WezTerm, "WezTerm", "/usr/bin/wezterm"},
    };
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(TerminalLauncher::installedApplications([](const QString&) { return QString(); }).empty());
}

TEST(TerminalLauncher, ArgumentsOfEachTerminal)
{
    const HTTPProxyEnvironment proxy("127.0.0.1:9090");
    struct Case {
        TerminalKind kind;
        QStringList prefix;
    };
    const Case cases[] = {
        {TerminalKind::GnomeTerminal, {"--"}}, {TerminalKind::Konsole, {"-e"}},
        {TerminalKind::Xterm, {"-e"}},         {TerminalKind::XTerminalEmulator, {"-e"}},
        {TerminalKind::Ghostty, {"-e"}},       {TerminalKind::WezTerm, {"start", "--"}},
    };
    for (const Case& c : cases) {
        const QString program = "/usr/bin/" + TerminalLauncher::executableName(c.kind);
        const auto launch = TerminalLauncher::launch({c.kind, "T", program}, proxy, "/c/b.pem");
        EXPECT_EQ(launch.program, program);
        const QStringList shell = {"/bin/sh", "-c", interactiveProxyShellCommand(proxy, launch.environment)};
        EXPECT_EQ(launch.arguments, c.prefix + shell) << program.toStdString();
        EXPECT_EQ(launch.environment, proxyLaunchVariables(proxy, "/c/b.pem"));
    }
}

// The command the terminal runs, run by a real sh: every variable reaches
// the login shell, even through a bundle path with quotes and spaces, and
// the notice names the proxy.
TEST(TerminalLauncher, TheShellCommandReachesTheLoginShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString loginShell = dir.filePath("login-shell");
    ASSERT_TRUE(writeLauncherFile(loginShell, "#!/bin/sh\necho \"ARGS:$*\"\nenv\n"));
    ASSERT_TRUE(QFile::setPermissions(loginShell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const HTTPProxyEnvironment proxy("127.0.0.1:9090");
    const QString bundle = dir.filePath("it's a \"bundle\" $HOME.pem");
    const auto launch = TerminalLauncher::launch({TerminalKind::Xterm, "XTerm", "/usr/bin/xterm"}, proxy, bundle);

    QProcess sh;
    QProcessEnvironment environment;
    environment.insert("SHELL", loginShell);
    environment.insert("PATH", "/usr/bin:/bin");
    sh.setProcessEnvironment(environment);
    sh.start(launch.arguments[1], launch.arguments.mid(2));
    ASSERT_TRUE(sh.waitForFinished(30000));
    ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(sh.readAllStandardOutput());
    EXPECT_TRUE(out.contains("HTTPS_PROXY: 127.0.0.1:9090"));
    EXPECT_TRUE(out.contains("ARGS:-l"));
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
        EXPECT_TRUE(out.contains("\n" + it.key() + "=" + it.value() + "\n")) << it.key().toStdString();
}

TEST(TerminalLauncher, StartFailureIsReported)
{
    const TerminalLauncher::Launch missing {"/nonexistent/terminal", {"-e", "true"}, {}};
    const auto error = TerminalLauncher::start(missing);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains("/nonexistent/terminal"));
}

} // namespace
} // namespace vardun
