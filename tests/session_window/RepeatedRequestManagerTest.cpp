#include "hosting/RepeatedRequestManager.h"

#include "core/services/HTTPCall.h"
#include "core/flows/Message.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::engineMessage;
using testing::EngineKind;

class RepeatedRequestManagerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureRuntimeStarted(); }

    static std::shared_ptr<Request> captured(const std::string& wire, size_t recordLimit = 0)
    {
        auto message = engineMessage(EngineKind::request, wire, nullptr, recordLimit);
        auto request = std::make_shared<Request>(ostra::http::makeMessageHandle(message));
        request->setCompleted(true);
        return request;
    }
    static std::string get(uint16_t port, const char* path)
    {
        return "GET http://127.0.0.1:" + std::to_string(port) + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
};

TEST_F(RepeatedRequestManagerTest, EachCallIsTrackedUntilItsOwnCompletion)
{
    proxytest::Origin origin(proxytest::standardHandler);
    RepeatedRequestManager manager;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.repeatRequest(*captured(get(origin.port(), "/hello")), false));
    EXPECT_EQ(manager.calls().size(), 3);
    ASSERT_TRUE(testing::spinUntil([&] { return manager.calls().isEmpty(); }));
    EXPECT_EQ(origin.requests().size(), 3u);
}

TEST_F(RepeatedRequestManagerTest, ARequestTheEngineWillNotSendIsNotTracked)
{
    RepeatedRequestManager manager;
    // The body was cut by the record limit: it cannot be sent whole.
    const std::string body(100, 'x');
    auto cut = captured("POST http://127.0.0.1:9/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n" + body,
                        10);
    EXPECT_FALSE(manager.repeatRequest(*cut, true));
    EXPECT_TRUE(manager.calls().isEmpty());
}

TEST_F(RepeatedRequestManagerTest, ClosingTheWindowCancelsWhatIsInFlight)
{
    // A server that accepts and never answers.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    std::weak_ptr<HTTPCall> inFlight;
    {
        RepeatedRequestManager manager;
        ASSERT_TRUE(manager.repeatRequest(*captured(get(silent.local_endpoint().port(), "/")), false));
        inFlight = manager.calls().begin().value();
    }
    // Cancelled: the engine reports it, and nothing keeps the call after.
    ASSERT_TRUE(testing::spinUntil([&] { return inFlight.expired(); }));
}

TEST_F(RepeatedRequestManagerTest, CancellingCallsStopsOnlyThoseStillInFlight)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    RepeatedRequestManager manager;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(manager.repeatRequest(*captured(get(silent.local_endpoint().port(), "/")), false));
    const QList<QUuid> ids = manager.calls().keys();
    std::weak_ptr<HTTPCall> cancelled = manager.calls().value(ids[0]);

    manager.cancelCalls({QUuid::createUuid(), ids[0], ids[0]});
    EXPECT_EQ(manager.calls().keys(), QList<QUuid> {ids[1]});
    ASSERT_TRUE(testing::spinUntil([&] { return cancelled.expired(); }));
    EXPECT_EQ(manager.calls().keys(), QList<QUuid> {ids[1]}) << "the other call is still waiting for its answer";
}

} // namespace
} // namespace vardun
