// A shell started the way the terminal launcher starts one reaches an HTTPS
// origin on loopback through the real proxy, trusting Vardun's CA only
// through the bundle's variables (curl is given no --cacert).

#include "core/services/CACertificateManager.h"
#include "core/services/X509Certificate.h"
#include "shell/ProxyLaunchEnvironment.h"
#include "shell/TerminalLauncher.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class LaunchedShellThroughProxyTest : public testing::ProxiesControllerTest {};

TEST_F(LaunchedShellThroughProxyTest, CurlTrustsTheProxyThroughTheBundleAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray pem = CACertificateManager::shared().currentCertificate()->encode(X509EncodingFormat::pem);
    const QString bundle = dir.filePath("cache/vardun/ca-bundle.pem");
    ASSERT_EQ(CATrustBundle::ensure(pem, bundle), std::nullopt);

    // Stands in for the user's login shell: runs curl in the environment
    // the launcher's command made.
    const QString loginShell = dir.filePath("login-shell");
    {
        QFile script(loginShell);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec curl -sS --max-time 30 -d 'posted body' \"$ORIGIN_URL\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(loginShell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    proxytest::OriginTls tls(proxytest::authorities().origin);
    proxytest::Origin origin(proxytest::standardHandler, tls.context);
    const QString url = QStringLiteral("https://localhost:%1/echo").arg(origin.port());
    const HTTPProxyEnvironment proxy(QStringLiteral("127.0.0.1:%1").arg(proxyPort));

    struct Case {
        const char* name;
        QString bundle;
        int exitCode;
    };
    const Case cases[] = {
        {"with the bundle", bundle, 0},
        {"without it curl refuses Vardun's certificate", QString(), 60},
    };
    for (const Case& c : cases) {
        const auto launch = TerminalLauncher::launch({TerminalLauncher::Kind::Xterm, "XTerm", "/usr/bin/xterm"}, proxy,
                                                     c.bundle);
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("SHELL", loginShell);
        environment.insert("ORIGIN_URL", url);
        QProcess sh;
        sh.setProcessEnvironment(environment);
        sh.start(launch.arguments.at(1), launch.arguments.mid(2));
        ASSERT_TRUE(sh.waitForFinished(60000)) << c.name;
        EXPECT_EQ(sh.exitCode(), c.exitCode) << c.name << ": " << sh.readAllStandardError().toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(sh.readAllStandardOutput().endsWith("posted body")) << c.name;
        }
    }
}

} // namespace
} // namespace vardun
