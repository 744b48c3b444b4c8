#pragma once

// A one-shot event between the coroutines of one connection (one worker):
// wait() returns once set() was called, at once when it was already.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>

namespace ostra::proxy {

class Event {
public:
    explicit Event(const boost::asio::any_io_executor& executor) : executor_(executor) {}

    void set()
    {
        if (set_)
            return;
        set_ = true;
        if (timer_)
            timer_->cancel();
    }
    bool isSet() const { return set_; }

    // Throws operation_aborted when the waiting coroutine is cancelled.
    boost::asio::awaitable<void> wait()
    {
        // The timer is made by the first wait (most events are only ever
        // set), armed once and only ever cancelled, so several waiters never
        // wake each other by re-arming it.
        while (!set_) {
            if (!timer_)
                timer_.emplace(executor_, boost::asio::steady_timer::time_point::max());
            boost::system::error_code ec;
            co_await timer_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            auto state = co_await boost::asio::this_coro::cancellation_state;
            if (!set_ && state.cancelled() != boost::asio::cancellation_type::none)
                throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
    }

private:
    boost::asio::any_io_executor executor_;
    std::optional<boost::asio::steady_timer> timer_;
    bool set_ = false;
};

} // namespace ostra::proxy
