#include "access/AccessControl.h"
#include "ostra.h"
#include "runtime/Runtime.h"
#include "support/EngineRuntime.h"
#include "tests/support/Skips.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostra::access {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address;

struct Rule {
    std::string network;
    Decision decision;
};

std::shared_ptr<const Snapshot> makeSnapshot(Decision fallback, const std::vector<Rule>& rules)
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->setDefaultDecision(fallback);
    for (const auto& rule : rules)
        snapshot->addEntry(rule.network, rule.decision);
    return snapshot;
}

TEST(AccessControl, DecidesByTheMostSpecificEntryThenTheDefault)
{
    constexpr auto none = Decision::none;
    constexpr auto deny = Decision::deny;
    constexpr auto allow = Decision::allow;
    struct Case {
        Decision fallback;
        std::vector<Rule> rules;
        std::string client;
        Decision expected;
    };
    const std::vector<Rule> nested = {{"10.0.0.0/8", deny}, {"10.1.0.0/16", allow}, {"10.1.2.3", deny}};
    const std::vector<Rule> nestedReversed = {{"10.1.2.3", deny}, {"10.1.0.0/16", allow}, {"10.0.0.0/8", deny}};
    const std::vector<Case> cases = {
        // The default alone.
        {none, {}, "192.168.1.5", none},
        {deny, {}, "192.168.1.5", deny},
        {allow, {}, "192.168.1.5", allow},
        {deny, {}, "2001:db8::1", deny},
        // Loopback is always allowed, whatever the list says; the rest of
        // 127.0.0.0/8 is remote.
        {deny, {{"127.0.0.1", deny}, {"::1", deny}}, "127.0.0.1", allow},
        {deny, {{"127.0.0.1", deny}, {"::1", deny}}, "::1", allow},
        {deny, {{"127.0.0.1", deny}}, "::ffff:127.0.0.1", allow},
        {none, {}, "127.0.0.2", none},
        {allow, {{"127.0.0.0/8", deny}}, "127.0.0.2", deny},
        {none, {}, "::2", none},
        // IPv4 networks and prefix lengths.
        {none, {{"192.168.1.0/24", allow}}, "192.168.1.77", allow},
        {deny, {{"192.168.1.0/24", allow}}, "192.168.2.1", deny},
        {none, {{"192.168.1.7/24", allow}}, "192.168.1.200", allow}, // host bits set
        {none, {{"10.0.0.5/32", deny}}, "10.0.0.5", deny},
        {none, {{"10.0.0.5/32", deny}}, "10.0.0.6", none},
        {none, {{"10.0.0.5", deny}}, "10.0.0.5", deny},
        {none, {{"172.16.0.0/12", allow}}, "172.31.255.255", allow},
        {none, {{"172.16.0.0/12", allow}}, "172.32.0.0", none},
        {none, {{"0.0.0.0/0", deny}}, "8.8.8.8", deny},
        {none, {{"0.0.0.0/0", deny}}, "2001:db8::1", none}, // an IPv4 network never covers IPv6
        // IPv6 networks.
        {none, {{"2001:db8::/32", allow}}, "2001:db8:1::5", allow},
        {none, {{"2001:db8::/32", allow}}, "2001:db9::1", none},
        {none, {{"2001:db8::1/128", deny}}, "2001:db8::1", deny},
        {none, {{"2001:db8::1/128", deny}}, "2001:db8::2", none},
        {none, {{"fe80::/10", allow}}, "febf::1", allow},
        {none, {{"fe80::/10", allow}}, "fec0::1", none},
        {none, {{"::/0", allow}}, "fd00::7", allow},
        {none, {{"::/0", allow}}, "10.1.1.1", none},
        {none, {{"::/0", allow}}, "::ffff:10.1.1.1", none},
        // IPv4-mapped clients match IPv4 entries, mapped entries IPv4 clients.
        {none, {{"10.0.0.0/8", deny}}, "::ffff:10.2.3.4", deny},
        {none, {{"::ffff:10.0.0.0/104", allow}}, "10.9.9.9", allow},
        {none, {{"::ffff:10.0.0.7", allow}}, "::ffff:10.0.0.7", allow},
        // The longest prefix wins, wherever it stands in the list.
        {none, nested, "10.1.2.3", deny},
        {none, nested, "10.1.9.9", allow},
        {none, nested, "10.200.0.1", deny},
        {allow, nested, "11.0.0.1", allow},
        {none, nestedReversed, "10.1.2.3", deny},
        {none, nestedReversed, "10.1.9.9", allow},
        {none, nestedReversed, "10.200.0.1", deny},
        // Equally specific: the first entry.
        {none, {{"10.0.0.5", allow}, {"10.0.0.5/32", deny}}, "10.0.0.5", allow},
        {none, {{"10.0.0.0/8", deny}, {"10.9.9.9/8", allow}}, "10.1.1.1", deny},
    };
    AccessControl control;
    for (const auto& c : cases) {
        control.setSnapshot(makeSnapshot(c.fallback, c.rules));
        std::string rules;
        for (const auto& rule : c.rules)
            rules += rule.network + " ";
        EXPECT_EQ(control.decide(make_address(c.client)), c.expected) << c.client << " against " << rules;
    }
}

std::string errorMessage(ostra_error* error)
{
    ostra_boxed_str text = ostra_error_msg(error);
    std::string message(text.ptr, text.len);
    ostra_boxed_str_free(text.ptr, text.len);
    ostra_error_free(error);
    return message;
}

TEST(AccessControl, CInterfaceBuildsAndInstallsSnapshots)
{
    ostra_access_control_snapshot* snapshot = ostra_access_control_snapshot_new();
    ostra_access_control_snapshot_set_default_decision(snapshot, 1);
    ostra_error* error = nullptr;
    EXPECT_TRUE(ostra_access_control_snapshot_add_entry(snapshot, "192.168.1.0/24", 2, &error));
    EXPECT_EQ(error, nullptr);

    struct Refused {
        const char* network;
        uint32_t decision;
        std::string message;
    };
    const std::vector<Refused> refused = {
        {"nonsense", 2, "not an IP address or subnet: nonsense"},
        {"192.168.1.0/33", 1, "not an IP address or subnet: 192.168.1.0/33"},
        {" 10.0.0.1", 1, "not an IP address or subnet:  10.0.0.1"},
        {"", 1, "not an IP address or subnet: "},
        {"10.0.0.1", 0, "not an access decision: 0"},
        {"10.0.0.1", 3, "not an access decision: 3"},
    };
    for (const auto& r : refused) {
        error = nullptr;
        EXPECT_FALSE(ostra_access_control_snapshot_add_entry(snapshot, r.network, r.decision, &error)) << r.network;
        ASSERT_NE(error, nullptr) << r.network;
        EXPECT_EQ(errorMessage(error), r.message);
    }
    const std::string hostile(5000, 'x');
    error = nullptr;
    EXPECT_FALSE(ostra_access_control_snapshot_add_entry(snapshot, hostile.c_str(), 1, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_LT(errorMessage(error).size(), 100u); // the text is named, not copied whole
    EXPECT_FALSE(ostra_access_control_snapshot_add_entry(snapshot, nullptr, 1, nullptr));
    EXPECT_FALSE(ostra_access_control_snapshot_add_entry(nullptr, "10.0.0.1", 1, nullptr));

    // The engine keeps its own copy: freeing or changing ours changes nothing.
    ostra_access_control_set_snapshot(snapshot);
    ostra_access_control_snapshot_set_default_decision(snapshot, 2);
    ostra_access_control_snapshot_free(snapshot);
    auto& engine = runtime::Runtime::current().accessControl();
    EXPECT_EQ(engine.decide(make_address("192.168.1.9")), Decision::allow);
    EXPECT_EQ(engine.decide(make_address("192.168.2.9")), Decision::deny); // refused entries left out
    EXPECT_EQ(engine.decide(make_address("10.0.0.1")), Decision::deny);
    EXPECT_EQ(engine.decide(make_address("127.0.0.1")), Decision::allow);

    // An unknown default code leaves the default as it was.
    snapshot = ostra_access_control_snapshot_new();
    ostra_access_control_snapshot_set_default_decision(snapshot, 2);
    ostra_access_control_snapshot_set_default_decision(snapshot, 7);
    ostra_access_control_set_snapshot(snapshot);
    ostra_access_control_snapshot_free(snapshot);
    EXPECT_EQ(engine.decide(make_address("192.168.2.9")), Decision::allow);

    ostra_access_control_snapshot_free(nullptr);
    ostra_access_control_set_snapshot(nullptr); // nothing installed
    EXPECT_EQ(engine.decide(make_address("192.168.2.9")), Decision::allow);
}

TEST(AccessControl, ANullSnapshotInstallsAnEmptyList)
{
    AccessControl control;
    control.setSnapshot(makeSnapshot(Decision::allow, {}));
    EXPECT_EQ(control.decide(make_address("192.168.2.9")), Decision::allow);
    control.setSnapshot(nullptr);
    EXPECT_EQ(control.decide(make_address("192.168.2.9")), Decision::none);
}

// The application pushes its list before it starts the engine.
TEST(AccessControl, ASnapshotInstalledBeforeTheRuntimeStartsHoldsOnceItRuns)
{
    if (runtime::Runtime::instance())
        VARDUN_SKIP_BY_DESIGN() << "the runtime of this test program runs already";
    ostra_access_control_snapshot* snapshot = ostra_access_control_snapshot_new();
    ostra_access_control_snapshot_set_default_decision(snapshot, 1);
    ASSERT_TRUE(ostra_access_control_snapshot_add_entry(snapshot, "10.9.0.0/16", 2, nullptr));
    ostra_access_control_set_snapshot(snapshot);
    ostra_access_control_snapshot_free(snapshot);
    test::startEngineRuntime();
    runtime::Runtime* started = runtime::Runtime::instance();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->accessControl().decide(make_address("10.9.1.1")), Decision::allow);
    EXPECT_EQ(started->accessControl().decide(make_address("10.8.1.1")), Decision::deny);
}

// Runs authorize() calls on an io_context and records what the application
// is asked.
class Asking : public ::testing::Test {
protected:
    struct Request {
        ostra_uuid id;
        std::string client;
    };

    void SetUp() override
    {
        control.setRequestHandler([this](ostra_uuid id, std::string client) {
            std::lock_guard lock(mutex);
            requests.push_back({id, std::move(client)});
        });
    }

    // The outcome slot of one authorize() call: empty while it waits.
    std::shared_ptr<std::optional<bool>> connect(const std::string& client)
    {
        auto outcome = std::make_shared<std::optional<bool>>();
        asio::co_spawn(io, control.authorize(make_address(client)), [outcome](std::exception_ptr error, bool allowed) {
            ASSERT_FALSE(error);
            *outcome = allowed;
        });
        return outcome;
    }

    // Runs what is ready; waiting connections stay waiting.
    void poll()
    {
        io.restart();
        io.poll();
    }

    // Runs until every connection has its answer (bounded, so a fault fails
    // rather than hangs).
    void finish()
    {
        io.restart();
        io.run_for(std::chrono::seconds(30));
    }

    std::vector<Request> takeRequests()
    {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    }

    AccessControl control; // outlives the io_context and any coroutine left in it
    asio::io_context io;
    std::mutex mutex;
    std::vector<Request> requests;
};

TEST_F(Asking, AnUndecidedClientWaitsForTheAnswer)
{
    for (uint32_t code : {1u, 2u}) {
        auto outcome = connect("192.168.7.8");
        poll();
        auto asked = takeRequests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].client, "192.168.7.8");
        EXPECT_FALSE(outcome->has_value());

        EXPECT_FALSE(control.resolve(asked[0].id, 0));
        EXPECT_FALSE(control.resolve(asked[0].id, 3));
        EXPECT_EQ(control.pendingCount(), 1u);
        EXPECT_TRUE(control.resolve(asked[0].id, code));
        EXPECT_FALSE(control.resolve(asked[0].id, code)); // answered once
        finish();
        EXPECT_EQ(*outcome, code == 2) << code;
        EXPECT_EQ(control.pendingCount(), 0u);
    }
}

TEST_F(Asking, DecidedAndLoopbackClientsAreNotAsked)
{
    control.setSnapshot(
        makeSnapshot(Decision::none, {{"192.168.7.0/24", Decision::deny}, {"fd00::/8", Decision::allow}}));
    auto denied = connect("192.168.7.8");
    auto allowed = connect("fd00::1");
    auto loopback = connect("127.0.0.1");
    auto loopback6 = connect("::1");
    finish();
    EXPECT_EQ(*denied, false);
    EXPECT_EQ(*allowed, true);
    EXPECT_EQ(*loopback, true);
    EXPECT_EQ(*loopback6, true);
    EXPECT_TRUE(takeRequests().empty());
}

TEST_F(Asking, ConnectionsFromOneClientShareOneRequest)
{
    auto first = connect("192.168.7.8");
    auto second = connect("192.168.7.8");
    auto mapped = connect("::ffff:192.168.7.8");
    auto other = connect("192.168.7.9");
    poll();
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].client, "192.168.7.8");
    EXPECT_EQ(asked[1].client, "192.168.7.9");
    EXPECT_NE(std::memcmp(asked[0].id.bytes, asked[1].id.bytes, 16), 0);

    EXPECT_TRUE(control.resolve(asked[0].id, 2));
    poll();
    EXPECT_EQ(*first, true);
    EXPECT_EQ(*second, true);
    EXPECT_EQ(*mapped, true);
    EXPECT_FALSE(other->has_value());
    EXPECT_EQ(control.pendingCount(), 1u);

    // Answered: the next connection asks again (the application records its
    // answer in the list, which is not our business here).
    auto later = connect("192.168.7.8");
    poll();
    auto again = takeRequests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(control.resolve(again[0].id, 1));
    EXPECT_TRUE(control.resolve(asked[1].id, 1));
    finish();
    EXPECT_EQ(*later, false);
    EXPECT_EQ(*other, false);
}

TEST_F(Asking, ANewSnapshotDecidesNewConnectionsButNotTheWaitingOnes)
{
    auto waiting = connect("192.168.7.8");
    poll();
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 1u);

    control.setSnapshot(makeSnapshot(Decision::none, {{"192.168.7.8", Decision::allow}}));
    auto decided = connect("192.168.7.8");
    poll();
    EXPECT_EQ(*decided, true);
    EXPECT_FALSE(waiting->has_value());
    EXPECT_TRUE(takeRequests().empty());

    EXPECT_TRUE(control.resolve(asked[0].id, 1));
    finish();
    EXPECT_EQ(*waiting, false);
}

TEST_F(Asking, TooManyOpenRequestsDenyFurtherClientsUnasked)
{
    std::vector<std::shared_ptr<std::optional<bool>>> waiting;
    for (size_t i = 0; i < AccessControl::kMaxOpenRequests; ++i)
        waiting.push_back(connect("fd00::" + std::to_string(i + 1)));
    auto refused = connect("192.168.7.8");
    auto joining = connect("fd00::1");
    poll();
    EXPECT_EQ(*refused, false);
    EXPECT_FALSE(joining->has_value()); // an open request may still be joined
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), AccessControl::kMaxOpenRequests);

    EXPECT_TRUE(control.resolve(asked[0].id, 2));
    auto admitted = connect("192.168.7.8"); // room again
    poll();
    auto more = takeRequests();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].client, "192.168.7.8");
    EXPECT_EQ(*joining, true);

    for (const auto& request : asked)
        control.resolve(request.id, 1);
    control.resolve(more[0].id, 2);
    finish();
    EXPECT_EQ(*admitted, true);
    EXPECT_EQ(*waiting[0], true);
    EXPECT_EQ(*waiting[1], false);
}

TEST_F(Asking, AnAnswerGivenWhileAskingIsKept)
{
    // The application may answer from inside its callback (it denies a
    // request it cannot read at once).
    control.setRequestHandler([this](ostra_uuid id, std::string) { EXPECT_TRUE(control.resolve(id, 1)); });
    auto outcome = connect("192.168.7.8");
    finish();
    EXPECT_EQ(*outcome, false);
    EXPECT_EQ(control.pendingCount(), 0u);
}

TEST_F(Asking, WithoutAnyoneToAskTheClientIsDenied)
{
    control.setRequestHandler({});
    auto outcome = connect("192.168.7.8");
    finish();
    EXPECT_EQ(*outcome, false);
    EXPECT_EQ(control.pendingCount(), 0u);

    control.setRequestHandler([](ostra_uuid, std::string) { throw std::runtime_error("callback failed"); });
    outcome = connect("192.168.7.8");
    finish();
    EXPECT_EQ(*outcome, false);
    EXPECT_EQ(control.pendingCount(), 0u);
}

TEST_F(Asking, AnUnansweredRequestIsGivenUpAndDenied)
{
    // Long enough for the second connection to join the first one's request.
    control.setRequestTimeout(std::chrono::seconds(1));
    auto first = connect("192.168.7.8");
    auto second = connect("192.168.7.8");
    finish();
    EXPECT_EQ(*first, false);
    EXPECT_EQ(*second, false);
    EXPECT_EQ(control.pendingCount(), 0u);
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(control.resolve(asked[0].id, 2)); // too late

    // The next connection asks anew.
    control.setRequestTimeout(AccessControl::kDefaultRequestTimeout);
    auto later = connect("192.168.7.8");
    poll();
    auto again = takeRequests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(std::memcmp(again[0].id.bytes, asked[0].id.bytes, 16), 0);
    EXPECT_TRUE(control.resolve(again[0].id, 2));
    finish();
    EXPECT_EQ(*later, true);
}

TEST_F(Asking, ARequestWithoutWaitersExpiresToo)
{
    // Its only connection went away before the deadline; the request is
    // still given up once the deadline passes.
    control.setRequestTimeout(std::chrono::hours(1));
    asio::cancellation_signal cancel;
    bool aborted = false;
    asio::co_spawn(io, control.authorize(make_address("192.168.7.8")),
                   asio::bind_cancellation_slot(cancel.slot(),
                                                [&](std::exception_ptr error, bool) { aborted = error != nullptr; }));
    poll();
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 1u);
    cancel.emit(asio::cancellation_type::terminal);
    finish();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(control.pendingCount(), 1u); // still open: the application may answer

    control.setRequestTimeout(std::chrono::milliseconds(0));
    auto next = connect("192.168.7.9"); // raising another request sweeps expired ones
    finish();
    EXPECT_EQ(*next, false);
    EXPECT_EQ(control.pendingCount(), 1u); // the deadline was set when it was raised
    EXPECT_TRUE(control.resolve(asked[0].id, 2));
}

TEST_F(Asking, ACancelledConnectionLeavesTheOthersWaiting)
{
    asio::cancellation_signal cancel;
    bool aborted = false;
    asio::co_spawn(io, control.authorize(make_address("192.168.7.8")),
                   asio::bind_cancellation_slot(cancel.slot(),
                                                [&](std::exception_ptr error, bool) { aborted = error != nullptr; }));
    auto staying = connect("192.168.7.8");
    poll();
    cancel.emit(asio::cancellation_type::terminal);
    poll();
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(staying->has_value());
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(control.resolve(asked[0].id, 2));
    finish();
    EXPECT_EQ(*staying, true);
}

TEST_F(Asking, WaitersOnManyThreadsAllGetTheAnswer)
{
    constexpr int kConnections = 64;
    std::vector<std::shared_ptr<std::optional<bool>>> outcomes;
    for (int i = 0; i < kConnections; ++i)
        outcomes.push_back(connect("fd00::42"));
    poll(); // every connection waits now
    auto asked = takeRequests();
    ASSERT_EQ(asked.size(), 1u);
    // They wake on four threads while the answer comes from this one; run()
    // returns once every connection has its answer.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] { io.run(); });
    EXPECT_TRUE(control.resolve(asked[0].id, 2));
    for (auto& thread : threads)
        thread.join();
    for (const auto& outcome : outcomes)
        EXPECT_EQ(*outcome, true);
}

// What the application's C callback received.
std::vector<std::pair<ostra_uuid, std::string>> receivedRequests;

void onAccessRequest(ostra_uuid id, ostra_boxed_str client)
{
    receivedRequests.emplace_back(id, std::string(client.ptr, client.len));
    ostra_boxed_str_free(client.ptr, client.len);
}

TEST(AccessControlShared, TheCInterfaceAnswersTheRuntimesRequests)
{
    auto& engine = runtime::Runtime::current().accessControl();
    ostra_access_control_snapshot* undecided = ostra_access_control_snapshot_new();
    ostra_access_control_set_snapshot(undecided);
    ostra_access_control_snapshot_free(undecided);
    receivedRequests.clear();
    engine.setRequestHandler(callbackHandler(onAccessRequest));
    asio::io_context io;
    std::optional<bool> outcome;
    asio::co_spawn(io, engine.authorize(make_address("::ffff:10.77.0.1")),
                   [&](std::exception_ptr, bool allowed) { outcome = allowed; });
    io.poll();
    ASSERT_EQ(receivedRequests.size(), 1u);
    const ostra_uuid id = receivedRequests[0].first;
    EXPECT_EQ(receivedRequests[0].second, "10.77.0.1"); // mapped addresses are named as IPv4
    EXPECT_EQ(id.bytes[6] >> 4, 4);                     // a random (version 4) UUID
    ostra_uuid unknown {};
    EXPECT_FALSE(ostra_access_control_resolve_request(unknown, 2));
    EXPECT_FALSE(ostra_access_control_resolve_request(id, 5));
    EXPECT_TRUE(ostra_access_control_resolve_request(id, 2));
    EXPECT_FALSE(ostra_access_control_resolve_request(id, 2));
    io.restart();
    io.run_for(std::chrono::seconds(30));
    EXPECT_EQ(outcome, true);

    // Without a callback nobody is asked.
    engine.setRequestHandler(callbackHandler(nullptr));
    outcome.reset();
    asio::co_spawn(io, engine.authorize(make_address("10.77.0.2")),
                   [&](std::exception_ptr, bool allowed) { outcome = allowed; });
    io.restart();
    io.run_for(std::chrono::seconds(30));
    EXPECT_EQ(outcome, false);
    EXPECT_EQ(receivedRequests.size(), 1u);
}

} // namespace
} // namespace ostra::access
