// Debian's Chromium, started with the launcher's arguments, loads an HTTPS
// page of a loopback origin through the real proxy, trusting Vardun's CA by
// its public key hash alone, and its flow reaches the session intake.

#include "core/flows/FlowEvent.h"
#include "core/services/CACertificateManager.h"
#include "core/services/X509Certificate.h"
#include "platform/ChildProcess.h"
#include "shell/GoogleChromeLauncher.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

namespace vardun {
namespace {

class ChromiumThroughProxyTest : public testing::ProxiesControllerTest {
protected:
    void SetUp() override
    {
        ProxiesControllerTest::SetUp();
        subscription_ = ProxiesController::shared().flowEventPublisher().sink([this](const FlowEvent& e) {
            if (!e.flow)
                return;
            {
                std::lock_guard lock(mutex_);
                seen_.append(e.flow->url()->string());
            }
            changed_.notify_all();
        });
    }
    void TearDown() override
    {
        subscription_.cancel();
        ProxiesControllerTest::TearDown();
    }

    // Whether a flow for `url` reached the session's intake within 30 s.
    bool flowRecorded(const QString& url)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_.contains(url); });
    }

    AnyCancellable subscription_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList seen_;
};

// Chromium matches the trusted key against the chain the proxy sends, so
// this fails (ERR_CERT_AUTHORITY_INVALID) when the CA is not sent after the
// leaf.
TEST_F(ChromiumThroughProxyTest, HeadlessChromiumLoadsAnHttpsPageTrustingTheCAByItsKey)
{
    if (const auto missing = testing::notInstalled({"/usr/bin/chromium"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    const QByteArray spki = CACertificateManager::shared().currentCertificate()->spkiSHA256();
    proxytest::OriginTls tls(proxytest::authorities().origin);
    proxytest::Origin origin(proxytest::standardHandler, tls.context);
    const QString page = QStringLiteral("https://localhost:%1/hello").arg(origin.port());
    const QString proxyURL = QStringLiteral("http://127.0.0.1:%1").arg(proxyPort);

    // What a root, offline test run needs on top: Chromium talks only to
    // loopback.
    const QStringList offline = {"--headless",
                                 "--no-sandbox",
                                 "--disable-gpu",
                                 "--disable-background-networking",
                                 "--disable-component-update",
                                 "--no-first-run",
                                 "--disable-sync",
                                 "--disable-extensions",
                                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1",
                                 "--dump-dom",
                                 page};
    struct Case {
        const char* name;
        bool trust;
        bool loads;
    };
    const Case cases[] = {
        {"trusting the CA's key", true, true},
        {"without trust the proxy's certificate is refused", false, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir profiles;
        ASSERT_TRUE(profiles.isValid());
        const ChromeProfileFolders folders {profiles.filePath("separate"), profiles.filePath("own")};
        const auto hash = c.trust ? std::optional(spki) : std::nullopt;
        QProcess chromium;
        chromium.start("/usr/bin/chromium",
                       GoogleChromeLauncher::launchArguments(true, proxyURL, hash, folders) + offline);
        ASSERT_TRUE(chromium.waitForFinished(120000)) << c.name;
        const QByteArray dom = chromium.readAllStandardOutput();
        EXPECT_EQ(dom.contains("hello, world"), c.loads) << c.name << ": " << dom.toStdString();
        if (c.loads) {
            EXPECT_TRUE(flowRecorded(page)) << c.name;
        }
    }
}

TEST(GoogleChromeLaunch, StartsTheProgramOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile file(dir.filePath("plain"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* name;
        QString program;
        QString separate;
        bool started;
    };
    const Case cases[] = {
        {"no program", QString(), dir.filePath("s1"), false},
        {"program gone", dir.filePath("missing/chrome"), dir.filePath("s2"), false},
        {"profile folder cannot be made", "/bin/true", dir.filePath("plain/profile"), false},
        {"started, separate folder made", "/bin/true", dir.filePath("s3/Vardun/Google Chrome"), true},
    };
    for (const Case& c : cases) {
        const auto started = GoogleChromeLauncher::launch(c.program, true, "http://127.0.0.1:1", std::nullopt,
                                                          {c.separate, dir.filePath("own")});
        const auto* error = std::get_if<QString>(&started);
        EXPECT_EQ(!error, c.started) << c.name << ": " << (error ? error->toStdString() : std::string());
        EXPECT_EQ(QFileInfo(c.separate).isDir(), c.started) << c.name;
        if (const auto* browser = std::get_if<StartedBrowser>(&started))
            ::waitpid(pid_t(browser->pid), nullptr, 0);
    }
    EXPECT_EQ(std::get<QString>(GoogleChromeLauncher::launch({}, false, "http://127.0.0.1:1", std::nullopt, {})),
              QStringLiteral("Google Chrome is not installed."));
    EXPECT_EQ(std::get<QString>(GoogleChromeLauncher::launch(dir.filePath("missing/chromium"), false,
                                                             "http://127.0.0.1:1", std::nullopt, {})),
              QStringLiteral("Chromium is not installed."));
}

// The browser is a child of ours whose output is kept, so that why one
// that ends at once ended can be told.
TEST(GoogleChromeLaunch, KeepsWhatTheBrowserWrote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("chromium");
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho out\necho err >&2\nexit 2\n");
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const auto started = GoogleChromeLauncher::launch(program, false, "http://127.0.0.1:1", std::nullopt, {});
    ASSERT_TRUE(std::holds_alternative<StartedBrowser>(started));
    const StartedBrowser& browser = std::get<StartedBrowser>(started);
    int status = 0;
    ASSERT_EQ(::waitpid(pid_t(browser.pid), &status, 0), pid_t(browser.pid)) << "a child of ours";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(browser.output->tail(1024), QByteArray("out\nerr\n"));
    EXPECT_EQ(browser.output->tail(4), QByteArray("err\n"));
}

} // namespace
} // namespace vardun
