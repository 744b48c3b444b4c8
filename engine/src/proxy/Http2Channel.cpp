#include "proxy/Http2Channel.h"

#include "proxy/Http2Frontend.h"
#include "proxy/Wire.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ostra::proxy {

namespace asio = boost::asio;

// What one write of the exchange's answer held, in order.
struct Http2Channel::ResponseEvents final : http::Http1Parser::Sink {
    explicit ResponseEvents(Http2Channel& channel) : channel(channel) {}

    void onResponseHead(http::ResponseHead&& head) override { heads.push_back(std::move(head)); }
    void onBodyData(std::span<const uint8_t> data) override
    {
        channel.body_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { channel.trailers_ = std::move(fields); }
    void onMessageComplete() override { complete = true; }
    void onError(const http::ParseError&) override { failed = true; }

    Http2Channel& channel;
    std::vector<http::ResponseHead> heads;
    bool complete = false;
    bool failed = false;
};

Http2Channel::Http2Channel(const asio::any_io_executor& executor, Http2Frontend& frontend, int32_t id,
                           std::string requestMethod)
    : frontend_(&frontend)
    , id_(id)
    , socket_(executor)
    , readable_(executor, asio::steady_timer::time_point::max())
    , writable_(executor, asio::steady_timer::time_point::max())
{
    parser_.setRequestMethod(requestMethod);
}

Http2Channel::~Http2Channel() = default;

void Http2Channel::wake(asio::steady_timer& timer, uint64_t& wakes)
{
    ++wakes;
    timer.cancel();
}

asio::awaitable<bool> Http2Channel::sleep(asio::steady_timer& timer, uint64_t& wakes, asio::cancellation_slot slot)
{
    const uint64_t before = wakes;
    timer.expires_at(asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    if (slot.is_connected())
        co_await timer.async_wait(asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    else
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return wakes == before;
}

void Http2Channel::pushRequest(std::string_view bytes, size_t windowBytes)
{
    if (closed_ || failure_) {
        // Nobody reads it: the client must still be able to go on sending.
        if (windowBytes > 0 && frontend_)
            frontend_->giveBack(id_, windowBytes);
        return;
    }
    if (requestRead_ > 0 && requestRead_ == request_.size()) {
        request_.clear();
        requestRead_ = 0;
    }
    request_.append(bytes);
    requestPushed_ += bytes.size();
    if (windowBytes > 0)
        credits_.push_back({requestPushed_, windowBytes});
    wake(readable_, readWakes_);
}

void Http2Channel::endRequest()
{
    requestEnded_ = true;
    wake(readable_, readWakes_);
}

void Http2Channel::fail(std::string reason)
{
    if (!failure_)
        failure_ = std::move(reason);
    wake(readable_, readWakes_);
    wake(writable_, writeWakes_);
}

asio::awaitable<size_t> Http2Channel::doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot)
{
    for (;;) {
        if (closed_)
            throw boost::system::system_error(asio::error::operation_aborted);
        if (requestRead_ < request_.size() && !buffer.empty()) {
            const size_t n = std::min(buffer.size(), request_.size() - requestRead_);
            std::memcpy(buffer.data(), request_.data() + requestRead_, n);
            requestRead_ += n;
            requestTaken_ += n;
            size_t credit = 0;
            while (!credits_.empty() && credits_.front().through <= requestTaken_) {
                credit += credits_.front().bytes;
                credits_.pop_front();
            }
            if (credit > 0 && frontend_)
                frontend_->giveBack(id_, credit);
            co_return n;
        }
        if (requestEnded_)
            co_return 0;
        if (failure_)
            throw StreamEnded(*failure_);
        const bool cancelled = co_await sleep(readable_, readWakes_, slot);
        if (cancelled)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

void Http2Channel::passOnResponse(ResponseEvents& events)
{
    for (http::ResponseHead& head : events.heads) {
        if (head.status < 200) {
            // Interim answers go on as HEADERS of their own; the 101 of an
            // upgrade never comes, as no upgrade is asked for.
            if (head.status != 101 && frontend_)
                frontend_->sendHead(id_, head, false);
            continue;
        }
        headSent_ = true;
        if (events.complete) {
            bodyEnded_ = true;
            events.complete = false;
        }
        // A bodiless answer ends the stream with its HEADERS.
        const bool bodiless = bodyEnded_ && body_.empty() && trailers_.empty();
        if (frontend_)
            frontend_->sendHead(id_, head, bodiless);
    }
    if (events.complete)
        bodyEnded_ = true;
    if (headSent_ && frontend_ && (!body_.empty() || bodyEnded_))
        frontend_->bodyReady(id_);
}

asio::awaitable<void> Http2Channel::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    if (closed_)
        throw boost::system::system_error(asio::error::operation_aborted);
    if (failure_)
        throw StreamEnded(*failure_);
    ResponseEvents events(*this);
    // Bytes past the answer (there should be none) are dropped.
    const size_t used = parser_.feed(data, events);
    (void)used;
    if (events.failed) {
        fail("the answer could not be passed on");
        if (frontend_)
            frontend_->resetStream(id_);
        throw StreamEnded(*failure_);
    }
    passOnResponse(events);
    // The client's window decides how fast the answer goes: the exchange
    // waits here, and so reads no more of its server meanwhile.
    while (body_.size() > kResponseHeld) {
        if (failure_)
            throw StreamEnded(*failure_);
        if (closed_)
            throw boost::system::system_error(asio::error::operation_aborted);
        const bool cancelled = co_await sleep(writable_, writeWakes_, slot);
        if (cancelled)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

Http2Channel::Piece Http2Channel::takeBody(uint8_t* into, size_t length)
{
    Piece piece;
    piece.size = std::min(length, body_.size());
    std::memcpy(into, body_.data(), piece.size);
    body_.erase(0, piece.size);
    piece.end = bodyEnded_ && body_.empty();
    if (body_.size() <= kResponseHeld)
        wake(writable_, writeWakes_);
    return piece;
}

void Http2Channel::finishResponse()
{
    if (bodyEnded_ || failure_)
        return;
    ResponseEvents events(*this);
    if (parser_.state() == http::Http1Parser::State::Body)
        parser_.finish(events); // an answer framed by the close ends here
    if (events.complete && headSent_) {
        bodyEnded_ = true;
        if (frontend_)
            frontend_->bodyReady(id_);
        return;
    }
    // Cut short: the client must not take it for whole.
    fail("the answer was cut short");
    if (frontend_)
        frontend_->resetStream(id_);
}

asio::awaitable<void> Http2Channel::shutdownSend()
{
    finishResponse();
    co_return;
}

void Http2Channel::close()
{
    if (closed_)
        return;
    finishResponse();
    closed_ = true;
    wake(readable_, readWakes_);
    wake(writable_, writeWakes_);
}

} // namespace ostra::proxy
