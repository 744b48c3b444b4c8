// Engine headers before Qt's: Qt defines "signals" as a macro.
#include "access/AccessControl.h"
#include "runtime/Runtime.h"

#include "core/services/AccessAuthorization.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace vardun {
namespace {

namespace asio = boost::asio;
using ostra::access::AccessControl;
using ostra::access::Decision;
using testing::spinUntil;

QUuid toQUuid(const ostra_uuid& id)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(id.bytes), 16));
}

// The instance the C interface reaches, as the application's calls do.
AccessControl& engineAccess()
{
    return ostra::runtime::Runtime::current().accessControl();
}

Decision engineDecision(const std::string& ip)
{
    return engineAccess().snapshot()->decide(ostra::access::toIpBytes(asio::ip::make_address(ip)));
}

// Holds every question until the test answers it.
class RecordingPrompt : public AccessAuthorizationPrompt {
public:
    void ask(const AccessAuthorizationRequest& request, Answer answer) override
    {
        asks.push_back({request, std::move(answer)});
    }
    struct Ask {
        AccessAuthorizationRequest request;
        Answer answer;
    };
    std::vector<Ask> asks;
};

// Remote clients knocking at the engine's access control from a worker
// thread, as the proxy's connections do.
class EngineClients {
public:
    EngineClients() : guard_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    ~EngineClients()
    {
        guard_.reset();
        context_.stop();
        thread_.join();
    }

    void connect(const std::string& ip)
    {
        asio::co_spawn(context_, engineAccess().authorize(asio::ip::make_address(ip)),
                       [this, ip](std::exception_ptr error, bool allowed) {
                           std::lock_guard lock(mutex_);
                           results_[ip] = !error && allowed;
                       });
    }

    std::optional<bool> result(const std::string& ip) const
    {
        std::lock_guard lock(mutex_);
        auto it = results_.find(ip);
        return it == results_.end() ? std::nullopt : std::optional<bool>(it->second);
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    mutable std::mutex mutex_;
    std::map<std::string, bool> results_;
    std::thread thread_;
};

class AccessAuthorizationTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        engineAccess().setRequestHandler([this](ostra_uuid id, std::string client) {
            center.enqueueRequest(toQUuid(id), QString::fromStdString(client));
        });
    }

    void TearDown() override
    {
        coordinator.stop();
        center.stop();
        center.waitUntilIdle();
        engineAccess().setRequestHandler({});
        engineAccess().setSnapshot(nullptr);
        SettingsTest::TearDown();
    }

    void startWithPrompt()
    {
        coordinator.setPrompt(prompt);
        center.start();
        center.waitUntilIdle();
        coordinator.start();
    }

    size_t resolveFailures(const std::string& prefix)
    {
        size_t n = 0;
        for (const auto& r : logs.sink().records()) {
            if (r.message.rfind(prefix, 0) == 0)
                ++n;
        }
        return n;
    }

    testing::ScopedLogCapture logs;
    AccessAuthorizationCenter center;
    AccessAuthorizationCoordinator coordinator {center};
    std::shared_ptr<RecordingPrompt> prompt = std::make_shared<RecordingPrompt>();
};

TEST_F(AccessAuthorizationTest, SnapshotFollowsTheSettingsWhileStarted)
{
    center.start();
    center.waitUntilIdle();
    EXPECT_EQ(engineAccess().snapshot()->defaultDecision(), Decision::none);
    EXPECT_EQ(engineAccess().snapshot()->entryCount(), 0u);

    Keys::defaultAccessDecision().set(AccessDecision::deny);
    center.waitUntilIdle();
    Keys::accessControlList().set({{"192.168.1.0/24", AccessDecision::allow},
                                   {"not a network", AccessDecision::allow},
                                   {"10.0.0.5", AccessDecision::deny},
                                   {"10.0.0.0/8", AccessDecision::allow}});
    center.waitUntilIdle();
    const auto snapshot = engineAccess().snapshot();
    EXPECT_EQ(snapshot->defaultDecision(), Decision::deny);
    EXPECT_EQ(snapshot->entryCount(), 3u) << "the bad entry is left out, the rest installed";
    EXPECT_EQ(engineDecision("192.168.1.77"), Decision::allow);
    EXPECT_EQ(engineDecision("10.0.0.5"), Decision::deny);
    EXPECT_EQ(engineDecision("10.1.2.3"), Decision::allow);
    EXPECT_EQ(engineDecision("172.16.0.1"), Decision::deny);
    EXPECT_EQ(resolveFailures("Failed to add access control entry: "), 1u);

    Keys::defaultAccessDecision().set(std::nullopt);
    center.waitUntilIdle();
    EXPECT_EQ(engineAccess().snapshot()->defaultDecision(), Decision::none);

    center.stop();
    center.waitUntilIdle();
    Keys::defaultAccessDecision().set(AccessDecision::allow);
    center.waitUntilIdle();
    EXPECT_EQ(engineAccess().snapshot()->defaultDecision(), Decision::none) << "stopped: the last list stays";
    center.start();
    center.waitUntilIdle();
    EXPECT_EQ(engineAccess().snapshot()->defaultDecision(), Decision::allow) << "a start pushes afresh";
}

TEST_F(AccessAuthorizationTest, TheNewestSettingsWinWhenWrittenFromManyThreads)
{
    center.start();
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < 20; ++i) {
                    std::vector<AccessControlEntry> list;
                    for (int k = 0; k <= (t * 20 + i) % 7; ++k)
                        list.push_back({QStringLiteral("10.0.%1.0/24").arg(k), AccessDecision::allow});
                    Keys::accessControlList().set(list);
                }
            });
        }
        for (auto& w : writers)
            w.join();
        center.waitUntilIdle();
        EXPECT_EQ(engineAccess().snapshot()->entryCount(), Keys::accessControlList().get().size());
    }
}

TEST_F(AccessAuthorizationTest, RecordDecisionNormalisesAndReplacesOrAppends)
{
    struct Case {
        QString network;
        AccessDecision decision;
        std::vector<AccessControlEntry> before;
        std::vector<AccessControlEntry> after;
    };
    using E = AccessControlEntry;
    const auto allow = AccessDecision::allow;
    const auto deny = AccessDecision::deny;
    const std::vector<Case> cases {
        {" 192.168.1.20 ", allow, {}, {E {"192.168.1.20", allow}}},
        {"192.168.1.20\n",
         deny,
         {E {"10.0.0.1", allow}, E {"192.168.1.20", allow}},
         {E {"10.0.0.1", allow}, E {"192.168.1.20", deny}}},
        {"FD00::1", allow, {E {"FD00::1", deny}}, {E {"FD00::1", deny}, E {"fd00::1", allow}}},
        {"10.0.0.0/8", deny, {}, {E {"10.0.0.0/8", deny}}},
        {"not an address", allow, {E {"10.0.0.1", allow}}, {E {"10.0.0.1", allow}}},
        {"", allow, {}, {}},
    };
    for (const auto& c : cases) {
        Keys::accessControlList().set(c.before);
        AccessAuthorizationCoordinator::recordDecision(c.decision, {QUuid::createUuid(), c.network});
        EXPECT_EQ(Keys::accessControlList().get(), c.after) << c.network.toStdString();
    }
}

TEST_F(AccessAuthorizationTest, RequestsAreAskedOneAfterAnotherAndAnsweredToTheEngine)
{
    startWithPrompt();
    EngineClients clients;
    clients.connect("192.0.2.10");
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 1; }));
    clients.connect("192.0.2.11");
    ASSERT_TRUE(spinUntil([&] { return coordinator.queuedRequests().size() == 1; }));
    EXPECT_EQ(prompt->asks.size(), 1u) << "one alert at a time";
    EXPECT_EQ(prompt->asks[0].request.network, "192.0.2.10");

    prompt->asks[0].answer(AccessDecision::allow);
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 2; }));
    EXPECT_EQ(prompt->asks[1].request.network, "192.0.2.11");
    EXPECT_NE(prompt->asks[1].request.id, prompt->asks[0].request.id);
    prompt->asks[1].answer(AccessDecision::deny);
    prompt->asks[1].answer(AccessDecision::allow); // a second answer is ignored

    ASSERT_TRUE(spinUntil([&] { return clients.result("192.0.2.10") && clients.result("192.0.2.11"); }));
    EXPECT_EQ(clients.result("192.0.2.10"), true);
    EXPECT_EQ(clients.result("192.0.2.11"), false);
    EXPECT_EQ(Keys::accessControlList().get(),
              (std::vector<AccessControlEntry> {{"192.0.2.10", AccessDecision::allow},
                                                {"192.0.2.11", AccessDecision::deny}}));
    center.waitUntilIdle();
    EXPECT_EQ(engineDecision("192.0.2.10"), Decision::allow) << "the written list reached the engine";
    EXPECT_EQ(engineDecision("192.0.2.11"), Decision::deny);
    EXPECT_FALSE(coordinator.isPresentingRequest());
    EXPECT_EQ(engineAccess().pendingCount(), 0u);
    EXPECT_EQ(resolveFailures("Failed to resolve"), 0u);
}

TEST_F(AccessAuthorizationTest, StopDeniesEveryPendingRequestOnceAndALateAnswerIsOnlyRecorded)
{
    startWithPrompt();
    EngineClients clients;
    clients.connect("192.0.2.20");
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 1; }));
    clients.connect("192.0.2.21");
    ASSERT_TRUE(spinUntil([&] { return coordinator.queuedRequests().size() == 1; }));

    coordinator.stop();
    EXPECT_TRUE(coordinator.queuedRequests().empty());
    EXPECT_FALSE(coordinator.isPresentingRequest());
    ASSERT_TRUE(spinUntil([&] { return clients.result("192.0.2.20") && clients.result("192.0.2.21"); }));
    EXPECT_EQ(clients.result("192.0.2.20"), false);
    EXPECT_EQ(clients.result("192.0.2.21"), false);

    // The alert still open is answered after the stop.
    prompt->asks[0].answer(AccessDecision::allow);
    center.waitUntilIdle();
    EXPECT_EQ(Keys::accessControlList().get(),
              (std::vector<AccessControlEntry> {{"192.0.2.20", AccessDecision::allow}}));
    EXPECT_EQ(resolveFailures("Failed to resolve"), 0u) << "each id answered to the engine exactly once";
    EXPECT_EQ(prompt->asks.size(), 1u) << "the queued request was never shown";
    EXPECT_EQ(engineAccess().pendingCount(), 0u);
}

TEST_F(AccessAuthorizationTest, LateAnswerFromBeforeAStopLeavesANewerAlertAlone)
{
    startWithPrompt();
    center.enqueueRequest(QUuid::createUuid(), "192.0.2.30");
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 1; }));
    coordinator.stop();
    coordinator.start();
    center.enqueueRequest(QUuid::createUuid(), "192.0.2.31");
    center.enqueueRequest(QUuid::createUuid(), "192.0.2.32");
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 2 && coordinator.queuedRequests().size() == 1; }));

    prompt->asks[0].answer(AccessDecision::deny);
    EXPECT_TRUE(coordinator.isPresentingRequest());
    EXPECT_EQ(prompt->asks.size(), 2u) << "still one alert at a time";
    prompt->asks[1].answer(AccessDecision::deny);
    EXPECT_EQ(prompt->asks.size(), 3u);
}

TEST_F(AccessAuthorizationTest, AnInvalidNetworkIsAnsweredButNotRecorded)
{
    startWithPrompt();
    const QUuid id = QUuid::createUuid();
    center.enqueueRequest(id, "no such address");
    ASSERT_TRUE(spinUntil([&] { return prompt->asks.size() == 1; }));
    EXPECT_EQ(prompt->asks[0].request, (AccessAuthorizationRequest {id, "no such address"}));
    prompt->asks[0].answer(AccessDecision::allow);
    center.waitUntilIdle();
    EXPECT_TRUE(Keys::accessControlList().get().empty());
    // The engine never raised this id, so it refuses the answer: proof that
    // the answer was sent, once.
    EXPECT_EQ(resolveFailures("Failed to resolve access control request: "
                              + id.toString(QUuid::WithoutBraces).toUpper().toStdString()),
              1u);
}

TEST_F(AccessAuthorizationTest, WithoutAnAnswerTheClientIsDeniedAndNothingIsRecorded)
{
    struct Case {
        const char* name;
        std::shared_ptr<AccessAuthorizationPrompt> prompt;
    };
    // A prompt that loses the answer (its window torn down) counts as deny.
    class DroppingPrompt : public AccessAuthorizationPrompt {
    public:
        void ask(const AccessAuthorizationRequest&, Answer) override { ++asked; }
        int asked = 0;
    };
    auto dropping = std::make_shared<DroppingPrompt>();
    const std::vector<Case> cases {{"no prompt", nullptr}, {"dropped answer", dropping}};
    int n = 0;
    for (const auto& c : cases) {
        coordinator.setPrompt(c.prompt);
        center.start();
        coordinator.start();
        EngineClients clients;
        const std::string ip = "192.0.2." + std::to_string(40 + n++);
        clients.connect(ip);
        ASSERT_TRUE(spinUntil([&] { return clients.result(ip).has_value(); })) << c.name;
        EXPECT_EQ(clients.result(ip), false) << c.name;
        EXPECT_TRUE(Keys::accessControlList().get().empty()) << c.name;
        EXPECT_FALSE(coordinator.isPresentingRequest()) << c.name;
    }
    EXPECT_EQ(dropping->asked, 1);
}

TEST(AccessAuthorizationValues, CodesAndAlertTexts)
{
    EXPECT_EQ(accessDecisionCode(AccessDecision::deny), 1u);
    EXPECT_EQ(accessDecisionCode(AccessDecision::allow), 2u);
    EXPECT_EQ(accessDecisionCode(std::optional<AccessDecision>()), 0u);
    EXPECT_EQ(AccessAuthorizationAlert::messageText("10.0.0.7"),
              QStringLiteral("A client from 10.0.0.7 wants to connect to Vardun."));
}

} // namespace
} // namespace vardun
