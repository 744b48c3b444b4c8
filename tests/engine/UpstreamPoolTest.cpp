// The pool's state per server beside its kept connections: which servers
// chose HTTP/1.1 although h2 was offered, which refused HTTP/1.1 alone, and
// the wait for a connection being made.

#include "proxy/UpstreamPool.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <array>
#include <exception>
#include <string>

namespace {

namespace asio = boost::asio;
using ostra::proxy::PendingConnect;
using ostra::proxy::PoolKey;
using ostra::proxy::UpstreamPool;
using Clock = UpstreamPool::Clock;

PoolKey keyFor(const std::string& host)
{
    PoolKey key;
    key.host = host;
    key.port = 443;
    key.tls = true;
    key.sni = host;
    key.offeredHttp2 = true;
    return key;
}

TEST(UpstreamPoolTest, AServersChoiceOfHttp11IsRememberedForAWhileAndUntilItChoosesH2)
{
    const Clock::time_point t0 = Clock::now();
    const auto later = [t0](Clock::duration d) { return t0 + d; };
    const auto kept = UpstreamPool::kHttp1Remembered;
    const PoolKey key = keyFor("one.test");
    PoolKey otherWorker = key;
    otherWorker.worker = &key;

    UpstreamPool pool;
    EXPECT_FALSE(pool.answersHttp1(key, t0));
    pool.noteChoice(key, false, t0);
    EXPECT_TRUE(pool.answersHttp1(key, later(kept - std::chrono::seconds(1))));
    EXPECT_FALSE(pool.answersHttp1(key, later(kept)));
    EXPECT_TRUE(pool.answersHttp1(otherWorker, t0)); // the server's choice, whichever worker asked

    // Each new connection choosing it again renews it.
    pool.noteChoice(key, false, later(kept / 2));
    EXPECT_TRUE(pool.answersHttp1(key, later(kept)));

    // A connection that chose h2: the next streams wait for one again.
    pool.noteChoice(key, true, later(kept / 2));
    EXPECT_FALSE(pool.answersHttp1(key, later(kept / 2)));

    pool.noteChoice(key, false, t0);
    pool.clear();
    EXPECT_FALSE(pool.answersHttp1(key, t0));
}

TEST(UpstreamPoolTest, AtMostMaxTotalServersAreRememberedTheOldestForgottenFirst)
{
    const Clock::time_point t0 = Clock::now();
    UpstreamPool pool;
    for (size_t i = 0; i <= UpstreamPool::kMaxTotal; ++i)
        pool.noteChoice(keyFor("s" + std::to_string(i) + ".test"), false, t0 + std::chrono::milliseconds(i));
    const auto now = t0 + std::chrono::seconds(1);
    EXPECT_FALSE(pool.answersHttp1(keyFor("s0.test"), now));
    EXPECT_TRUE(pool.answersHttp1(keyFor("s1.test"), now));
    EXPECT_TRUE(pool.answersHttp1(keyFor("s" + std::to_string(UpstreamPool::kMaxTotal) + ".test"), now));
}

TEST(UpstreamPoolTest, AServerThatRefusedHttp11AloneIsRememberedForAWhileUnlessItTakesHttp11)
{
    const Clock::time_point t0 = Clock::now();
    const auto later = [t0](Clock::duration d) { return t0 + d; };
    const auto kept = UpstreamPool::kHttp2OnlyRemembered;
    PoolKey key = keyFor("only-h2.test");
    key.offeredHttp2 = false; // an HTTP/1.1 client's exchange asked
    PoolKey asked = key;      // as any client's exchange on any worker asks
    asked.offeredHttp2 = true;
    asked.worker = &key;

    UpstreamPool pool;
    EXPECT_FALSE(pool.speaksOnlyHttp2(key, t0));
    pool.noteHttp2Only(key, t0);
    EXPECT_TRUE(pool.speaksOnlyHttp2(asked, later(kept - std::chrono::seconds(1))));
    EXPECT_FALSE(pool.speaksOnlyHttp2(key, later(kept)));
    EXPECT_FALSE(pool.speaksOnlyHttp2(keyFor("other.test"), t0));

    // Choosing h2 when offered both does not renew it: after that time the
    // server is offered HTTP/1.1 alone again, in case it takes it now.
    pool.noteChoice(asked, true, later(kept / 2));
    EXPECT_FALSE(pool.speaksOnlyHttp2(key, later(kept)));

    // A connection that chose HTTP/1.1 forgets it at once.
    pool.noteHttp2Only(key, t0);
    pool.noteChoice(asked, false, t0);
    EXPECT_FALSE(pool.speaksOnlyHttp2(key, t0));

    pool.noteHttp2Only(key, t0);
    pool.clear();
    EXPECT_FALSE(pool.speaksOnlyHttp2(key, t0));

    // At most kMaxTotal of them, the oldest forgotten first.
    for (size_t i = 0; i <= UpstreamPool::kMaxTotal; ++i)
        pool.noteHttp2Only(keyFor("s" + std::to_string(i) + ".test"), t0 + std::chrono::milliseconds(i));
    const auto now = t0 + std::chrono::seconds(1);
    EXPECT_FALSE(pool.speaksOnlyHttp2(keyFor("s0.test"), now));
    EXPECT_TRUE(pool.speaksOnlyHttp2(keyFor("s1.test"), now));
}

// Qt's keyword macro, from a Qt header of the same unity batch, would eat
// cancellation_signal::emit.
#pragma push_macro("emit")
#undef emit

// A waiter whose exchange ends (its client reset the stream) leaves at once;
// the others wait on until the connection is made.
TEST(UpstreamPoolTest, AWaiterCancelledLeavesTheWaitAloneAndTheOthersGoOnWhenItEnds)
{
    asio::io_context io;
    PendingConnect pending(io.get_executor());
    std::array<asio::cancellation_signal, 3> cancels;
    std::array<int, 3> outcome {}; // 0 waiting, 1 went on, 2 cancelled
    for (size_t i = 0; i < cancels.size(); ++i)
        asio::co_spawn(io, pending.wait(),
                       asio::bind_cancellation_slot(cancels[i].slot(),
                                                    [&outcome, i](std::exception_ptr e) { outcome[i] = e ? 2 : 1; }));
    io.poll();
    EXPECT_EQ(outcome, (std::array<int, 3> {0, 0, 0}));
    cancels[1].emit(asio::cancellation_type::terminal);
    io.poll();
    EXPECT_EQ(outcome, (std::array<int, 3> {0, 2, 0}));
    pending.end();
    io.poll();
    EXPECT_EQ(outcome, (std::array<int, 3> {1, 2, 1}));
}

#pragma pop_macro("emit")

} // namespace
