#include "proxy/Http2Channel.h"

#include "proxy/Http2Frontend.h"
#include "proxy/Wire.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;

// What one write of the exchange's answer held, in order.
struct Http2Channel::ResponseEvents final : http::Http1Parser::Sink {
    explicit ResponseEvents(Http2Channel& channel) : channel(channel) {}

    void onResponseHead(http::ResponseHead&& head) override
    {
        if (head.status < 200)
            interim.push_back(std::move(head));
        else
            final = std::move(head);
    }
    void onBodyData(std::span<const uint8_t> data) override
    {
        channel.outgoing_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { channel.outgoingTrailers_ = std::move(fields); }
    void onMessageComplete() override { complete = true; }
    void onError(const http::ParseError&) override { failed = true; }

    Http2Channel& channel;
    // Interim heads come before the final one: the usual answer, a final
    // head alone, allocates nothing here.
    std::vector<http::ResponseHead> interim;
    std::optional<http::ResponseHead> final;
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

void Http2Channel::detach()
{
    if (frontend_) {
        if (waitingForRoom_)
            frontend_->waitsForRoom(false);
        frontend_->countAnswerBytes(counted_, 0);
    }
    waitingForRoom_ = false;
    counted_ = 0;
    frontend_ = nullptr;
}

void Http2Channel::countHeld()
{
    if (frontend_ && counted_ != outgoing_.size()) {
        frontend_->countAnswerBytes(counted_, outgoing_.size());
        counted_ = outgoing_.size();
    }
}

size_t Http2Channel::writeRoom() const
{
    if (outgoing_.size() > kHeld)
        return 0;
    if (!frontend_)
        return SIZE_MAX;
    if (const size_t room = frontend_->answerRoom(); room > 0)
        return std::max(room, Http2Frontend::kSmallWrite);
    return outgoing_.empty() ? Http2Frontend::kSmallWrite : 0;
}

void Http2Channel::giveBack(size_t bytes)
{
    if (frontend_)
        frontend_->giveBack(id_, bytes);
}

void Http2Channel::passOnResponse(ResponseEvents& events)
{
    countHeld();
    if (events.failed) {
        fail("the answer could not be passed on");
        if (frontend_)
            frontend_->resetStream(id_);
        throw StreamEnded(*failure_);
    }
    // A head past what HTTP/2 sends (rules may make one) ends the stream.
    const auto tooLarge = [this] {
        fail("the answer's head is too large for HTTP/2");
        if (frontend_)
            frontend_->resetStream(id_);
        throw StreamEnded(*failure_);
    };
    for (const http::ResponseHead& head : events.interim) {
        // Interim answers go on as HEADERS of their own; the 101 of an
        // upgrade never comes, as no upgrade is asked for.
        if (head.status != 101 && frontend_ && !frontend_->sendHead(id_, head, false))
            tooLarge();
    }
    if (events.final) {
        const http::ResponseHead& head = *events.final;
        headSent_ = true;
        if (events.complete) {
            outgoingEnded_ = true;
            events.complete = false;
        }
        // A bodiless answer ends the stream with its HEADERS.
        const bool bodiless = outgoingEnded_ && outgoing_.empty() && outgoingTrailers_.empty();
        if (frontend_ && !frontend_->sendHead(id_, head, bodiless))
            tooLarge();
    }
    if (events.complete)
        outgoingEnded_ = true;
    if (headSent_ && frontend_ && hasBody())
        frontend_->bodyReady(id_);
}

bool Http2Channel::takeAnswer(std::span<const uint8_t> data)
{
    throwIfEnded();
    if (native_) {
        outgoing_.append(reinterpret_cast<const char*>(data.data()), data.size());
        countHeld();
        if (headSent_ && frontend_)
            frontend_->bodyReady(id_);
        return true;
    }
    ResponseEvents events(*this);
    const size_t used = parser_.feed(data, events);
    passOnResponse(events);
    return used == data.size();
}

asio::awaitable<void> Http2Channel::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    throwIfEnded();
    // An empty write waits until a write would be taken.
    for (;;) {
        const size_t allowed = writeRoom();
        if (allowed == 0) {
            // The exchange waits here, and so reads no more of its server.
            if (frontend_) {
                waitingForRoom_ = true;
                frontend_->waitsForRoom(true);
            }
            std::exception_ptr failed;
            try {
                co_await sleepWritable(slot);
            } catch (...) {
                failed = std::current_exception();
            }
            if (std::exchange(waitingForRoom_, false) && frontend_)
                frontend_->waitsForRoom(false);
            if (failed)
                std::rethrow_exception(failed);
            throwIfEnded();
            continue;
        }
        if (data.empty())
            break;
        const std::span<const uint8_t> piece = data.first(std::min(allowed, data.size()));
        // Bytes past the answer (there should be none) are dropped.
        data = takeAnswer(piece) ? data.subspan(piece.size()) : std::span<const uint8_t>();
        if (data.empty())
            break;
    }
    // The client's window decides how fast the answer goes.
    co_await waitForWindow(slot);
}

bool Http2Channel::writeNow(std::span<const uint8_t> data)
{
    // Only a write that cannot wait for the window: what is held stays
    // within kHeld with all of `data` added. An ended stream is left to
    // the awaited write, which says how it ended.
    if (closed_ || failure_ || outgoing_.size() + data.size() > kHeld || writeRoom() < data.size())
        return false;
    // Bytes past the answer (there should be none) are dropped.
    takeAnswer(data);
    return true;
}

void Http2Channel::writeHead(http::ResponseHead head, bool fieldsChecked)
{
    throwIfEnded();
    ResponseEvents events(*this);
    parser_.takeHead(std::move(head), events, fieldsChecked);
    passOnResponse(events);
}

void Http2Channel::sendHead(const http::ResponseHead& head, bool endStream)
{
    throwIfEnded();
    if (head.status >= 200) {
        headSent_ = true;
        outgoingEnded_ = endStream;
    }
    if (frontend_ && !frontend_->sendHead(id_, head, endStream && head.status >= 200)) {
        fail("the answer's head is too large for HTTP/2");
        frontend_->resetStream(id_);
        throw StreamEnded(*failure_);
    }
}

void Http2Channel::endAnswer()
{
    throwIfEnded();
    outgoingEnded_ = true;
    if (headSent_ && frontend_)
        frontend_->bodyReady(id_);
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

void Http2Channel::abort(std::string reason)
{
    // An answer the parser saw end is whole, though it may not be out yet.
    if (outgoingEnded_ || failure_)
        return;
    fail(std::move(reason));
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
    wakeAll();
}

} // namespace ostra::proxy
