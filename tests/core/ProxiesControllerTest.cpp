#include "core/handles/CoreError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/DomainError.h"
#include "foundation/utils/Scheduler.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardun {
namespace {

using ProxyStateKind = HTTPProxyState::Kind;

// A TCP socket on 127.0.0.1, listening on a port the system chose.
class LoopbackPort {
public:
    LoopbackPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0)
            ADD_FAILURE() << "cannot hold a loopback port";
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPort() { ::close(fd_); }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class RecordingPresenter : public ProxyAlertPresenter {
public:
    void presentError(const QString& title, const QString& message) override
    {
        titles.push_back(title);
        messages.push_back(message);
    }
    std::vector<QString> titles;
    std::vector<QString> messages;
};

class ProxiesControllerTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        testing::ensureRuntimeStarted();
        Keys::httpProxyAutoAssignPort().set(true);
        Keys::httpProxyListenOnAllInterfaces().set(false);
        controller = std::make_unique<ProxiesController>();
        controller->setAlertPresenter(presenter);
        states = controller->httpProxyStateChanges().sink([this](const HTTPProxyState& s) { seen.push_back(s); });
    }
    void TearDown() override
    {
        controller->stop();
        // The engine keeps the last upstream proxy after its listeners stop:
        // a start without one clears it for the tests that run after this.
        if (Keys::useExternalProxy().get()) {
            Keys::useExternalProxy().set(false);
            controller->start();
            controller->stop();
        }
        controller.reset();
        SettingsTest::TearDown();
    }

    std::vector<ProxyStateKind> kinds() const
    {
        std::vector<ProxyStateKind> out;
        for (const auto& s : seen)
            out.push_back(s.kind());
        return out;
    }

    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::unique_ptr<ProxiesController> controller;
    std::vector<HTTPProxyState> seen;
    AnyCancellable states;
};

TEST_F(ProxiesControllerTest, StartRunsOnAChosenPortOnceAndStopAlwaysSendsStopped)
{
    controller->start();
    ASSERT_TRUE(controller->httpProxyState().isRunning());
    const quint16 port = *controller->httpProxyState().listeningPort();
    EXPECT_NE(port, 0) << "the port the engine bound";
    EXPECT_TRUE(accepts(port));
    EXPECT_EQ(kinds(), std::vector<ProxyStateKind> {ProxyStateKind::running});

    try {
        controller->start();
        FAIL() << "a second start";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("Proxies are already running."));
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.domain(), "OstraErrorDomain");
    }
    EXPECT_EQ(controller->httpProxyState().listeningPort(), port) << "unchanged";
    EXPECT_EQ(seen.size(), 1u) << "nothing sent";

    controller->stop();
    controller->stop();
    EXPECT_EQ(kinds(), (std::vector<ProxyStateKind> {ProxyStateKind::running, ProxyStateKind::stopped,
                                                     ProxyStateKind::stopped}));
    EXPECT_FALSE(controller->httpProxyState().listeningPort());
    EXPECT_FALSE(accepts(port));
}

TEST_F(ProxiesControllerTest, ABusyPortFailsTheStartAndAPortChangeRetries)
{
    LoopbackPort busy;
    Keys::httpProxyAutoAssignPort().set(false);
    Keys::httpProxyPort().set(busy.port());
    try {
        controller->start();
        FAIL() << "the port is taken";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::internal);
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("already in use"))) << e.what();
        EXPECT_TRUE(e.errorDescription().startsWith(QStringLiteral("Cannot listen on "))) << "a sentence of its own";
    }
    ASSERT_EQ(kinds(), std::vector<ProxyStateKind> {ProxyStateKind::startFailed});
    EXPECT_FALSE(errorDescription(*controller->httpProxyState().error()).isEmpty());

    // The settings are followed after a failed start: a new port retries.
    Keys::httpProxyAutoAssignPort().set(true);
    ASSERT_TRUE(testing::spinUntil([&] { return controller->httpProxyState().isRunning(); }));
    EXPECT_EQ(kinds(), (std::vector<ProxyStateKind> {ProxyStateKind::startFailed, ProxyStateKind::running}));
    EXPECT_TRUE(presenter->titles.empty());

    // A restart on a port in use is shown, and the old port keeps serving.
    const quint16 first = *controller->httpProxyState().listeningPort();
    LoopbackPort other;
    Keys::httpProxyPort().set(other.port());
    Keys::httpProxyAutoAssignPort().set(false);
    ASSERT_TRUE(testing::spinUntil([&] { return presenter->titles.size() == 1; }));
    EXPECT_TRUE(presenter->titles[0].contains(QStringLiteral("already in use"))) << presenter->titles[0].toStdString();
    EXPECT_EQ(presenter->messages[0], QStringLiteral("Vardun goes on listening on port %1.").arg(first));
    EXPECT_EQ(seen.size(), 2u) << "the state stays running";
    EXPECT_EQ(controller->httpProxyState().listeningPort(), first);
    EXPECT_TRUE(accepts(first));
    // The port that could not be bound is not kept as the one in use; the
    // port put back moves nothing.
    EXPECT_EQ(Keys::httpProxyPort().get(), first);
    testing::spinFor(2 * ProxyConfigurationWatcher::debounceInterval);
    EXPECT_EQ(seen.size(), 2u) << "no restart on the port held";
    EXPECT_EQ(presenter->titles.size(), 1u);

    // A free port moves the listener straight there, and the old port is let go.
    quint16 next = 0;
    {
        LoopbackPort probe;
        next = probe.port();
    }
    Keys::httpProxyPort().set(next);
    ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2].listeningPort(), next) << "no stopped state in between";
    EXPECT_TRUE(accepts(next));
    EXPECT_FALSE(accepts(first));
}

TEST_F(ProxiesControllerTest, ARestartOnThePortHeldRebindsIt)
{
    controller->start();
    const quint16 port = *controller->httpProxyState().listeningPort();

    // The chosen port written down as the fixed one: the same port, let go
    // and bound again.
    Keys::httpProxyPort().set(port);
    Keys::httpProxyAutoAssignPort().set(false);
    ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].listeningPort(), port);
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(presenter->titles.empty());
}

TEST_F(ProxiesControllerTest, StartingAgainAfterAFailureFollowsTheSettingsOnce)
{
    LoopbackPort busy;
    Keys::httpProxyAutoAssignPort().set(false);
    Keys::httpProxyPort().set(busy.port());
    EXPECT_THROW(controller->start(), CoreError);
    EXPECT_THROW(controller->start(), CoreError);
    ASSERT_EQ(seen.size(), 2u);

    Keys::httpProxyAutoAssignPort().set(true);
    ASSERT_TRUE(testing::spinUntil([&] { return controller->httpProxyState().isRunning(); }));
    // A second subscription would restart the listeners a second time.
    testing::spinFor(2 * ProxyConfigurationWatcher::debounceInterval);
    EXPECT_EQ(kinds(), (std::vector<ProxyStateKind> {ProxyStateKind::startFailed, ProxyStateKind::startFailed,
                                                     ProxyStateKind::running}));
}

TEST_F(ProxiesControllerTest, UpstreamChangesKeepTheState)
{
    controller->start();
    const auto port = controller->httpProxyState().listeningPort();
    auto settings = ExternalProxySettings::make();
    settings->httpProxy()->setEnabled(true);
    settings->httpProxy()->setHost(QStringLiteral("127.0.0.1"));
    settings->httpProxy()->setPort(9);
    Keys::externalProxySettings().set(settings);
    Keys::useExternalProxy().set(true);
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(controller->httpProxyState().listeningPort(), port);
}

// The error records whose message contains `text`.
std::vector<std::string> errorsWith(testing::ScopedLogCapture& logs, const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& record : logs.sink().records())
        if (record.level == platform::LogLevel::error && record.message.find(text) != std::string::npos)
            out.push_back(record.message);
    return out;
}

TEST_F(ProxiesControllerTest, UnusableUpstreamSettingsNeverKeepTheListenersFromStartingAndAreReportedOnce)
{
    testing::ScopedLogCapture logs;
    auto settings = ExternalProxySettings::make();
    // Refused by the settings' own check, and by the engine only (IDNA).
    settings->httpProxy()->setEnabled(true);
    settings->httpProxy()->setHost(QStringLiteral("proxy.test:80"));
    settings->httpProxy()->setPort(3128);
    settings->socksProxy()->setEnabled(true);
    settings->socksProxy()->setHost(QStringLiteral("b\u2603.test"));
    settings->socksProxy()->setPort(1080);
    Keys::externalProxySettings().set(settings);
    Keys::useExternalProxy().set(true);

    controller->start();
    ASSERT_TRUE(controller->httpProxyState().isRunning());
    EXPECT_TRUE(accepts(*controller->httpProxyState().listeningPort()));
    auto reported = errorsWith(logs, "Upstream proxy settings cannot be used");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("Invalid upstream proxy (HTTP): the host is not a host name or IP address"),
              std::string::npos)
        << reported[0];
    EXPECT_NE(reported[0].find("invalid upstream proxy (SOCKS5): the host is not a valid international name"),
              std::string::npos)
        << reported[0];
    ASSERT_EQ(presenter->titles.size(), 1u);
    EXPECT_EQ(presenter->titles[0], QStringLiteral("The upstream proxy settings cannot be used."));
    // The alert's text is sentences.
    EXPECT_TRUE(presenter->messages[0].startsWith(
        QStringLiteral("Invalid upstream proxy (HTTP): the host is not a host name or IP address; invalid upstream "
                       "proxy (SOCKS5): ")))
        << presenter->messages[0].toStdString();
    EXPECT_TRUE(
        presenter->messages[0].endsWith(QStringLiteral(". Their traffic goes direct until they are corrected.")))
        << presenter->messages[0].toStdString();

    // A restart for a new port reports the same reason no more.
    quint16 freePort = 0;
    {
        LoopbackPort probe;
        freePort = probe.port();
    }
    Keys::httpProxyPort().set(freePort);
    Keys::httpProxyAutoAssignPort().set(false);
    ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].kind(), ProxyStateKind::running);
    EXPECT_EQ(errorsWith(logs, "Upstream proxy settings cannot be used").size(), 1u);

    // A change while running is applied or reported, never ignored.
    settings = settings->clone();
    settings->httpProxy()->setHost(QStringLiteral("proxy test"));
    Keys::externalProxySettings().set(settings);
    ASSERT_TRUE(
        testing::spinUntil([&] { return errorsWith(logs, "Upstream proxy settings cannot be used").size() == 2; }));
    EXPECT_NE(errorsWith(logs, "Upstream proxy settings cannot be used")[1].find("(HTTP)"), std::string::npos);
    EXPECT_EQ(presenter->titles.size(), 2u);
    settings = settings->clone();
    settings->httpProxy()->setHost(QStringLiteral("127.0.0.1"));
    settings->socksProxy()->setEnabled(false);
    Keys::externalProxySettings().set(settings);
    ASSERT_TRUE(testing::spinUntil([&] {
        for (const auto& record : logs.sink().records())
            if (record.message.find("Upstream proxy settings are in use again") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(errorsWith(logs, "Upstream proxy settings cannot be used").size(), 2u);
    EXPECT_EQ(presenter->titles.size(), 2u);
    EXPECT_EQ(seen.size(), 2u) << "the listeners kept running";
}

} // namespace
} // namespace vardun
