#pragma once

// Several coroutines of one worker waiting for one thing to happen (a
// client's process being looked up, which the streams of an HTTP/2
// connection all wait for), within one deadline: the first waiter's. A
// timer's deadline set again would cancel the waits already under way and
// move the deadline on, so it is set once.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

namespace ostra::proxy {

class SharedWait {
public:
    explicit SharedWait(const boost::asio::any_io_executor& executor) : timer_(executor) {}

    // On the worker: every waiter looks again whether it happened.
    void wake() { timer_.cancel(); }

    // Until `happened()` holds, looked at first and after each wake, or
    // until `limit` after the first wait began. `happened` must outlive the
    // wait (a named local of the caller).
    template <class Happened>
    boost::asio::awaitable<void> wait(std::chrono::steady_clock::duration limit, const Happened& happened)
    {
        if (happened())
            co_return;
        if (!deadline_) {
            deadline_ = std::chrono::steady_clock::now() + limit;
            timer_.expires_at(*deadline_);
        }
        while (!happened() && std::chrono::steady_clock::now() < *deadline_) {
            boost::system::error_code ec;
            co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        }
    }

private:
    boost::asio::steady_timer timer_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace ostra::proxy
