// The whole road of a flow: curl through the listeners the proxies
// controller started, to an origin on loopback, and the flow events the
// controller publishes, as the session intake gets them.

#include "core/services/CACertificateManager.h"
#include "core/flows/FlowEvent.h"
#include "core/services/ProxiesController.h"
#include "core/services/X509Certificate.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vardun {
namespace {

using proxytest::CurlResult;
using proxytest::Origin;
using proxytest::OriginTls;
using proxytest::runCurl;
using proxytest::standardHandler;
using EventKind = FlowEvent::Kind;

class ProxyEndToEndTest : public testing::ProxiesControllerTest {
protected:
    void SetUp() override
    {
        ProxiesControllerTest::SetUp();
        subscription = ProxiesController::shared().flowEventPublisher().sink([this](const FlowEvent& e) {
            {
                std::lock_guard lock(mutex);
                events.push_back(e);
            }
            changed.notify_all();
        });
    }
    void TearDown() override
    {
        subscription.cancel();
        ProxiesControllerTest::TearDown();
    }

    // The events of the flow whose URL is `url`, once its response ended
    // (or it failed); empty after 30 s.
    std::vector<FlowEvent> flowEvents(const QString& url)
    {
        std::unique_lock lock(mutex);
        std::optional<QUuid> id;
        const bool ended = changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& e : events) {
                if (!id && e.flow && e.flow->url()->string() == url)
                    id = e.flowID;
                if (id && e.flowID == *id
                    && (e.kind == EventKind::responseEnd || e.kind == EventKind::connectFailExposed))
                    return true;
            }
            return false;
        });
        std::vector<FlowEvent> out;
        if (!ended)
            return out;
        for (const auto& e : events) {
            if (e.flowID == *id)
                out.push_back(e);
        }
        return out;
    }

    static std::vector<EventKind> kinds(const std::vector<FlowEvent>& flowEvents)
    {
        std::vector<EventKind> out;
        for (const auto& e : flowEvents)
            out.push_back(e.kind);
        return out;
    }

    // What the session intake does with the events of a finished exchange.
    static std::shared_ptr<Flow> assemble(const std::vector<FlowEvent>& flowEvents)
    {
        std::shared_ptr<Flow> flow = flowEvents.at(0).flow;
        for (const auto& e : flowEvents) {
            if (e.kind == EventKind::requestEnd)
                flow->request()->setCompleted(true);
            else if (e.kind == EventKind::newResponse)
                flow->setResponse(e.response);
            else if (e.kind == EventKind::responseEnd)
                flow->response()->setCompleted(true);
        }
        return flow;
    }

    AnyCancellable subscription;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FlowEvent> events;
};

const std::vector<EventKind> kExchange {EventKind::newRequest, EventKind::requestEnd, EventKind::newResponse,
                                        EventKind::responseEnd};

TEST_F(ProxyEndToEndTest, APlainExchangeArrivesAsItsFourEventsWithTheFlowFilledIn)
{
    Origin origin(standardHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello?from=curl";
    const CurlResult result = runCurl({"-x", proxyUrl, "-w", "\n%{size_request}", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(result.out.starts_with("hello, world\n")) << result.out;
    const qint64 sentByCurl = std::stoll(result.out.substr(13));

    const auto recorded = flowEvents(QString::fromStdString(url));
    ASSERT_EQ(kinds(recorded), kExchange);
    const auto flow = assemble(recorded);
    EXPECT_EQ(flow->request()->method(), QStringLiteral("GET"));
    EXPECT_EQ(flow->url()->string(), QString::fromStdString(url));
    EXPECT_EQ(flow->url()->query(), QStringLiteral("from=curl"));
    ASSERT_TRUE(flow->hasResponse());
    EXPECT_EQ(flow->response()->statusCode(), 200);
    EXPECT_EQ(flow->response()->body().utf8String(), QStringLiteral("hello, world"));
    EXPECT_TRUE(flow->isTransactionCompleted());
    EXPECT_FALSE(flow->error());
    // Everything curl sent, and everything the origin answered.
    EXPECT_EQ(flow->uploadSize(), sentByCurl);
    EXPECT_EQ(flow->downloadSize(),
              static_cast<qint64>(proxytest::okResponse("hello, world", "X-Origin: yes\r\n").size()));
    EXPECT_EQ(flow->remoteAddress(), QStringLiteral("127.0.0.1:%1").arg(origin.port()));

    EXPECT_TRUE(flow->isLocalClient());
    EXPECT_EQ(flow->processName(), QStringLiteral("curl"));
    EXPECT_EQ(flow->clientIP(), QStringLiteral("127.0.0.1"));
}

TEST_F(ProxyEndToEndTest, AnHttpsExchangeIsDecryptedWithTheExportedRootCertificate)
{
    // curl trusts only the CA the application exports; the engine trusts the
    // origin's CA.
    testing::TemporaryDirectory folder;
    const auto caPath = folder.path() / "vardun-ca.pem";
    {
        const QByteArray pem = CACertificateManager::shared().currentCertificate()->encode(X509EncodingFormat::pem);
        std::ofstream(caPath, std::ios::binary).write(pem.constData(), pem.size());
    }
    OriginTls tls(proxytest::authorities().origin);
    Origin origin(standardHandler, tls.context);
    const std::string url = "https://localhost:" + std::to_string(origin.port()) + "/echo";
    const CurlResult result = runCurl({"-x", proxyUrl, "--cacert", caPath.string(), "-d", "posted body", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "posted body");

    const auto recorded = flowEvents(QString::fromStdString(url));
    ASSERT_EQ(kinds(recorded), kExchange);
    const auto flow = assemble(recorded);
    EXPECT_EQ(flow->request()->method(), QStringLiteral("POST"));
    EXPECT_EQ(flow->request()->body().utf8String(), QStringLiteral("posted body"));
    EXPECT_EQ(flow->url()->scheme(), QStringLiteral("https"));
    ASSERT_TRUE(flow->hasResponse());
    EXPECT_EQ(flow->response()->statusCode(), 200);
    EXPECT_EQ(flow->response()->body().utf8String(), QStringLiteral("posted body"));
    EXPECT_GT(flow->uploadSize(), static_cast<qint64>(std::string("posted body").size()));
    EXPECT_GT(flow->downloadSize(), static_cast<qint64>(std::string("posted body").size()));
    EXPECT_EQ(flow->processName(), QStringLiteral("curl"));
}

} // namespace
} // namespace vardun
