#include "proxy/Http2Channel.h"

#include "proxy/Http2Frontend.h"
#include "proxy/Wire.h"

namespace ostra::proxy {

namespace asio = boost::asio;

// What one write of the exchange's answer held, in order.
struct Http2Channel::ResponseEvents final : http::Http1Parser::Sink {
    explicit ResponseEvents(Http2Channel& channel) : channel(channel) {}

    void onResponseHead(http::ResponseHead&& head) override { heads.push_back(std::move(head)); }
    void onBodyData(std::span<const uint8_t> data) override
    {
        channel.outgoing_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { channel.outgoingTrailers_ = std::move(fields); }
    void onMessageComplete() override { complete = true; }
    void onError(const http::ParseError&) override { failed = true; }

    Http2Channel& channel;
    std::vector<http::ResponseHead> heads;
    bool complete = false;
    bool failed = false;
};

Http2Channel::Http2Channel(const asio::any_io_executor& executor, Http2Frontend& frontend, int32_t id,
                           std::string requestMethod)
    : Http2Stream(executor), frontend_(&frontend), id_(id)
{
    parser_.setRequestMethod(requestMethod);
}

Http2Channel::~Http2Channel() = default;

void Http2Channel::giveBack(size_t bytes)
{
    if (frontend_)
        frontend_->giveBack(id_, bytes);
}

void Http2Channel::passOnResponse(ResponseEvents& events)
{
    if (events.failed) {
        fail("the answer could not be passed on");
        if (frontend_)
            frontend_->resetStream(id_);
        throw StreamEnded(*failure_);
    }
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
            outgoingEnded_ = true;
            events.complete = false;
        }
        // A bodiless answer ends the stream with its HEADERS.
        const bool bodiless = outgoingEnded_ && outgoing_.empty() && outgoingTrailers_.empty();
        if (frontend_)
            frontend_->sendHead(id_, head, bodiless);
    }
    if (events.complete)
        outgoingEnded_ = true;
    if (headSent_ && frontend_ && hasBody())
        frontend_->bodyReady(id_);
}

void Http2Channel::takeAnswer(std::span<const uint8_t> data)
{
    throwIfEnded();
    ResponseEvents events(*this);
    // Bytes past the answer (there should be none) are dropped.
    const size_t used = parser_.feed(data, events);
    (void)used;
    passOnResponse(events);
}

asio::awaitable<void> Http2Channel::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    takeAnswer(data);
    // The client's window decides how fast the answer goes.
    co_await waitForWindow(slot);
}

bool Http2Channel::writeNow(std::span<const uint8_t> data)
{
    // Only a write that cannot wait for the window: what is held stays
    // within kHeld with all of `data` added. An ended stream is left to
    // the awaited write, which says how it ended.
    if (closed_ || failure_ || outgoing_.size() + data.size() > kHeld)
        return false;
    takeAnswer(data);
    return true;
}

void Http2Channel::writeHead(http::ResponseHead head)
{
    throwIfEnded();
    ResponseEvents events(*this);
    parser_.takeHead(std::move(head), events);
    passOnResponse(events);
}

void Http2Channel::finishResponse()
{
    if (outgoingEnded_ || failure_)
        return;
    ResponseEvents events(*this);
    if (parser_.state() == http::Http1Parser::State::Body)
        parser_.finish(events); // an answer framed by the close ends here
    if (events.complete && headSent_) {
        outgoingEnded_ = true;
        if (frontend_)
            frontend_->bodyReady(id_);
        return;
    }
    // Cut short: the client must not take it for whole.
    fail("the answer was cut short");
    if (frontend_)
        frontend_->resetStream(id_);
}

void Http2Channel::resetWith(uint32_t code)
{
    if (answered() || failure_)
        return;
    fail("the server reset the stream");
    if (frontend_)
        frontend_->resetStream(id_, code);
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
    wakeAll();
}

} // namespace ostra::proxy
