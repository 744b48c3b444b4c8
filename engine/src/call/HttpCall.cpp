#include "call/HttpCall.h"

#include "call/CallRequest.h"
#include "ffi/Boundary.h"
#include "flow/FlowReporter.h"
#include "http/Http1Parser.h"
#include "http/Message.h"
#include "net/Connector.h"
#include "net/Stream.h"
#include "proc/ClientProcess.h"
#include "proxy/Http2Backend.h"
#include "proxy/Wire.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ostra::call {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kCallCategory = "Engine.Call";
using flow::Uuid;

constexpr size_t kCallChunkBytes = 64 * 1024;
// Longer timeouts are as good as none, and would overflow the clock.
constexpr uint64_t kMaxTimeoutSeconds = 10ull * 365 * 24 * 3600;

// Thrown inside the exchange once the call was ended from outside (timeout,
// cancel): everything has been reported already, the coroutine just leaves.
struct Aborted {};

// A hop failed; its flow carries the message already.
struct HopFailure {
    std::string message;
};

struct UuidHash {
    size_t operator()(const Uuid& id) const noexcept
    {
        size_t h;
        std::memcpy(&h, id.data(), sizeof h);
        return h;
    }
};

template <class F>
struct ScopeExit {
    F f;
    ~ScopeExit() { f(); }
};
template <class F>
ScopeExit(F) -> ScopeExit<F>;

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// This process as the client of its own calls. It does not change, so it
// is read once.
const proc::ProcessInfo& ownProcess()
{
    static const auto* info = new proc::ProcessInfo(proc::describeProcess(static_cast<int32_t>(::getpid())));
    return *info;
}

flow::ClientInfo ownClient(const std::optional<net::tcp::endpoint>& local)
{
    flow::ClientInfo client;
    client.isLocal = true;
    if (local) {
        client.sourceAddr = net::formatEndpoint(*local);
        client.sourceIp = net::formatAddress(local->address());
    }
    const auto& self = ownProcess();
    const auto text = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
    client.pid = self.pid;
    client.processName = text(self.name);
    client.processPath = text(self.path);
    client.rootPid = self.rootPid;
    client.rootProcessName = text(self.rootName);
    client.rootProcessPath = text(self.rootPath);
    return client;
}

// Hands what a parser reports to the message being recorded.
class RecordingSink : public http::Http1Parser::Sink {
public:
    explicit RecordingSink(http::MessageAssembler& assembler) : assembler_(assembler) {}

    void onBodyData(std::span<const uint8_t> data) override { assembler_.onBodyData(data); }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { assembler_.onTrailers(std::move(fields)); }
    void onMessageComplete() override { assembler_.onMessageComplete(); }
    void onError(const http::ParseError& error) override { assembler_.onError(error); }

protected:
    http::MessageAssembler& assembler_;
};

// Feeds a response parser, leaving out interim (1xx) heads: the message is
// the final response. Over HTTP/2 (`http2`) the head is recorded as the
// server sent it.
class ResponseSink final : public RecordingSink {
public:
    ResponseSink(http::MessageAssembler& assembler, const proxy::Http2ServerStream* http2) : RecordingSink(assembler)
    {
        if (http2)
            assembler_.recordFieldsOf(&http2->receivedHeaders());
    }

    void onResponseHead(http::ResponseHead&& head) override
    {
        if (head.status >= 100 && head.status < 200 && head.status != 101)
            return;
        assembler_.onResponseHead(std::move(head));
    }
};

// Records a request head written as HTTP/1.1 as it goes out over HTTP/2:
// pseudo-fields first, no Host.
class Http2RequestRecord final : public RecordingSink {
public:
    explicit Http2RequestRecord(http::MessageAssembler& assembler) : RecordingSink(assembler) {}

    void onRequestHead(http::RequestHead&& head) override
    {
        const auto fields = proxy::Http2Backend::requestFields(head, "https");
        assembler_.recordFieldsOf(&fields);
        assembler_.onRequestHead(std::move(head));
        assembler_.recordFieldsOf(nullptr);
    }
};

class CallRun;

// Running calls by id, for cancel. Never destroyed: workers may still end
// calls while the process exits.
struct Registry {
    std::mutex mutex;
    std::unordered_map<Uuid, std::weak_ptr<CallRun>, UuidHash> calls;
};
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

class CallRun : public std::enable_shared_from_this<CallRun> {
public:
    CallRun(Uuid id, HopRequest first, const CallSettings& settings, asio::io_context& io, http::BodyStore& bodies)
        : id_(id)
        , first_(std::move(first))
        , followRedirects_(settings.followRedirects)
        , validateTls_(settings.validateTls)
        , timeoutSeconds_(settings.timeoutSeconds)
        , http2_(settings.version == 2)
        , bodies_(bodies)
        , strand_(asio::make_strand(io))
        , deadline_(strand_)
    {
    }

    const Uuid& id() const { return id_; }

    void start()
    {
        auto self = shared_from_this();
        asio::co_spawn(strand_, run(), asio::bind_cancellation_slot(cancel_.slot(), [self](std::exception_ptr error) {
                           // run() catches everything; this is a last guard.
                           if (error)
                               self->fail("internal engine error");
                       }));
    }

    // From any thread.
    void abortLater(std::string reason)
    {
        asio::post(strand_, [self = shared_from_this(), reason = std::move(reason)] { self->abort(reason); });
    }

private:
    asio::awaitable<void> run();
    // One hop: connect, send, read the whole response. Answers its status
    // and Location; throws HopFailure (flow reported) or Aborted.
    asio::awaitable<uint16_t> exchange(const HopRequest& hop, std::optional<std::string>& location);
    asio::awaitable<uint16_t> converse(const HopRequest& hop, const net::Connection& connection, net::Stream& stream,
                                       flow::Flow& flow, std::optional<std::string>& location);

    std::string timeoutMessage() const
    {
        return "the request timed out after " + std::to_string(timeoutSeconds_) + " s";
    }

    void checkAlive() const
    {
        if (finished_)
            throw Aborted {};
    }

    // Ends the call from outside the exchange (on the strand): the hop under
    // way gets the reason as its error and is reported to its end at once,
    // the exchange is cancelled, and the failure is reported.
    void abort(const std::string& reason)
    {
        if (finished_)
            return;
        try {
            if (reporter_) {
                reporter_->flow()->setError(reason);
                reporter_->finish();
            } else if (connecting_) {
                reportUnconnected(*connecting_, reason);
            }
        } catch (const std::exception& e) {
            // Out of memory for the record: the report below matters more.
            runtime::log(runtime::LogLevel::error, kCallCategory,
                         std::string("could not record why a call ended: ") + e.what());
        }
        fail(reason);
        cancel_.emit(asio::cancellation_type::terminal);
        if (stream_)
            stream_->close();
    }

    void succeed(uint16_t status)
    {
        if (!claim())
            return;
        if (auto* rt = runtime::Runtime::instance(); rt && rt->settings().onCallSuccess)
            rt->settings().onCallSuccess(flow::toFfi(id_), status);
    }

    void fail(const std::string& message)
    {
        if (!claim())
            return;
        if (auto* rt = runtime::Runtime::instance(); rt && rt->settings().onCallFailure) {
            ostra_error* error = nullptr;
            setError(&error, message);
            if (error)
                rt->settings().onCallFailure(flow::toFfi(id_), error);
        }
    }

    // The one report of the call is about to be made.
    bool claim()
    {
        if (finished_)
            return false;
        finished_ = true;
        deadline_.cancel();
        std::lock_guard lock(registry().mutex);
        registry().calls.erase(id_);
        return true;
    }

    // A hop whose connection could not be made: recorded complete with the
    // request it would have sent.
    void reportUnconnected(const HopRequest& hop, const std::string& error);

    // A hop that broke once connected: its flow ends with the message (a
    // flow without a request, which cannot happen, is not reported at all).
    [[noreturn]] void failHop(const std::string& message)
    {
        if (reporter_->flow()->request()) {
            reporter_->flow()->setError(message);
            reporter_->finish();
        }
        throw HopFailure {message};
    }

    const Uuid id_;
    const HopRequest first_;
    const bool followRedirects_;
    // Every hop, redirects included, checks certificates alike.
    const bool validateTls_;
    const uint64_t timeoutSeconds_;
    // Asked for HTTP/2: offered in TLS (ALPN); a server that does not choose
    // it is asked over HTTP/1.1.
    const bool http2_;
    http::BodyStore& bodies_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer deadline_;
    asio::cancellation_signal cancel_;

    // Strand only.
    bool finished_ = false;
    const HopRequest* connecting_ = nullptr;       // a hop connecting, no flow yet
    std::shared_ptr<flow::FlowReporter> reporter_; // the hop under way, once connected
    net::Stream* stream_ = nullptr;
};

std::shared_ptr<http::Message> recordRequest(http::Http1Parser& parser, http::MessageAssembler& assembler,
                                             std::string_view bytes)
{
    parser.feed(bytesOf(bytes), assembler);
    return assembler.message();
}

void CallRun::reportUnconnected(const HopRequest& hop, const std::string& error)
{
    auto flow = std::make_shared<flow::Flow>(ownClient(std::nullopt));
    flow->setCallId(id_);
    http::Http1Parser parser(http::Http1Parser::Kind::Request);
    http::MessageAssembler assembler(http::Message::Kind::request, bodies_, http::bodyRecordLimit(), hop.target.scheme);
    auto request = recordRequest(parser, assembler, buildHead(hop, false));
    if (!request)
        return;
    if (hop.body && hop.body->file) {
        try {
            std::vector<uint8_t> buffer(kCallChunkBytes);
            for (uint64_t offset = 0; offset < hop.body->file->size();) {
                const size_t want = static_cast<size_t>(
                    std::min<uint64_t>(buffer.size(), hop.body->file->size() - offset));
                const size_t n = hop.body->file->readAt(offset, std::span(buffer.data(), want));
                if (n == 0)
                    break;
                parser.feed(std::span(buffer.data(), n), assembler);
                offset += n;
            }
        } catch (const EngineFailure& e) {
            // The record keeps what could be read.
            runtime::log(runtime::LogLevel::error, kCallCategory,
                         "could not read the whole body file for the record of a call: " + e.message());
        }
    } else if (hop.body) {
        parser.feed(bytesOf(hop.body->bytes), assembler);
    }
    flow->setRequest(std::move(request));
    flow->setError(error);
    flow::FlowReporter(flow).connectFailExposed();
}

asio::awaitable<void> CallRun::run()
{
    auto self = shared_from_this();
    if (timeoutSeconds_ > 0) {
        deadline_.expires_after(std::chrono::seconds(std::min(timeoutSeconds_, kMaxTimeoutSeconds)));
        deadline_.async_wait([self](const boost::system::error_code& ec) {
            if (!ec)
                self->abort(self->timeoutMessage());
        });
    }
    try {
        HopRequest hop = first_;
        int redirects = 0;
        for (;;) {
            std::optional<std::string> location;
            const uint16_t status = co_await exchange(hop, location);
            checkAlive();
            if (followRedirects_ && location) {
                if (auto next = redirectHop(hop, status, *location)) {
                    if (redirects == kMaxRedirects) {
                        fail("too many redirects: stopped after " + std::to_string(kMaxRedirects));
                        co_return;
                    }
                    ++redirects;
                    hop = std::move(*next);
                    continue;
                }
            }
            succeed(status);
            co_return;
        }
    } catch (const Aborted&) {
        co_return; // abort() reported the call with its reason
    } catch (const HopFailure& failure) {
        fail(failure.message);
    } catch (const EngineFailure& failure) {
        fail(failure.message());
    } catch (const std::exception& e) {
        fail(std::string("internal engine error: ") + e.what());
    }
}

asio::awaitable<uint16_t> CallRun::exchange(const HopRequest& hop, std::optional<std::string>& location)
{
    net::ConnectRequest connectRequest;
    connectRequest.host = hop.target.host;
    connectRequest.port = hop.target.port;
    connectRequest.tls = hop.target.scheme == "https";
    connectRequest.encryptedTraffic = connectRequest.tls;
    connectRequest.verifyCertificate = validateTls_;
    connectRequest.offerHttp2 = http2_ && connectRequest.tls;
    const auto connectorTimeout = connectRequest.timeout;

    net::Connection connection;
    std::optional<std::string> connectError;
    bool callTimedOut = false;
    connecting_ = &hop;
    for (;;) {
        // The connector's own limit must not outlast the call: it ends the
        // attempt (and its sockets) when the call's time is up.
        bool limitedByCall = false;
        connectRequest.timeout = connectorTimeout;
        if (timeoutSeconds_ > 0) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_.expiry() - asio::steady_timer::clock_type::now());
            if (remaining < connectRequest.timeout) {
                connectRequest.timeout = std::max(remaining, std::chrono::milliseconds(1));
                limitedByCall = true;
            }
        }
        bool onlyHttp2 = false;
        try {
            connection = co_await net::connect(connectRequest);
        } catch (const net::ConnectError& e) {
            // A server that speaks only HTTP/2 refuses an offer of HTTP/1.1
            // alone: it is asked again offering both, and the call speaks
            // HTTP/2 to it.
            onlyHttp2 = e.protocolRefused && connectRequest.tls && !connectRequest.offerHttp2;
            connectError = e.what();
            callTimedOut = limitedByCall && e.kind == net::ConnectErrorKind::timeout;
        } catch (const std::exception& e) {
            connectError = e.what();
        }
        if (!onlyHttp2 || finished_)
            break;
        connectError.reset();
        connectRequest.offerHttp2 = true;
    }
    if (callTimedOut && !finished_) {
        // Whichever timer fired first, the call ends as timed out.
        abort(timeoutMessage());
        connecting_ = nullptr;
        throw Aborted {};
    }
    connecting_ = nullptr;
    checkAlive();
    if (connectError) {
        reportUnconnected(hop, *connectError);
        throw HopFailure {*connectError};
    }

    boost::system::error_code localError;
    const auto local = connection.stream->socket().local_endpoint(localError);
    // The server chose HTTP/2: the call is one stream of a connection of its
    // own, gone with the hop.
    std::shared_ptr<proxy::Http2Backend> http2;
    if (connection.http2) {
        http2 = std::make_shared<proxy::Http2Backend>(std::move(connection), "https");
        asio::co_spawn(http2->connectionExecutor(), http2->run(), asio::detached);
        connection = http2->openStream();
    }
    ScopeExit closeHttp2 {[&http2] {
        if (http2)
            http2->close();
    }};
    std::unique_ptr<net::Stream> stream = std::move(connection.stream);
    stream_ = stream.get();
    auto flow = std::make_shared<flow::Flow>(ownClient(localError ? std::nullopt : std::optional(local)));
    flow->setCallId(id_);
    flow->setDestination(connection.remoteAddress, connection.remoteIp);
    flow->setServerTlsVersion(connection.tlsVersion);
    reporter_ = std::make_shared<flow::FlowReporter>(flow);
    ScopeExit leave {[this] {
        stream_ = nullptr;
        reporter_.reset();
    }};

    uint16_t status = 0;
    std::optional<std::string> unexpected;
    try {
        status = co_await converse(hop, connection, *stream, *flow, location);
    } catch (const HopFailure&) {
        throw;
    } catch (const Aborted&) {
        throw;
    } catch (const std::exception& e) {
        unexpected = e.what();
    }
    if (unexpected) {
        checkAlive();
        failHop(std::string("internal engine error: ") + *unexpected);
    }
    co_return status;
}

asio::awaitable<uint16_t> CallRun::converse(const HopRequest& hop, const net::Connection& connection,
                                            net::Stream& stream, flow::Flow& flow, std::optional<std::string>& location)
{
    const std::string host = hop.target.hostHeader;
    const std::string wireHead = buildHead(hop, connection.viaHttpProxy, connection.proxyAuthorization);
    // The upstream proxy's credentials go on the wire, not into the record.
    const std::string recordedHead = connection.proxyAuthorization ? buildHead(hop, connection.viaHttpProxy) : wireHead;

    http::Http1Parser requestParser(http::Http1Parser::Kind::Request);
    http::MessageAssembler requestAssembler(http::Message::Kind::request, bodies_, http::bodyRecordLimit(),
                                            hop.target.scheme);
    const auto* http2 = dynamic_cast<const proxy::Http2ServerStream*>(&stream);
    std::shared_ptr<http::Message> request;
    if (http2) {
        Http2RequestRecord record(requestAssembler);
        requestParser.feed(bytesOf(recordedHead), record);
        request = requestAssembler.message();
    } else {
        request = recordRequest(requestParser, requestAssembler, recordedHead);
    }
    if (!request)
        throw EngineFailure("the request head could not be recorded");
    flow.setRequest(request);
    reporter_->newRequest();

    // The request.
    std::optional<std::string> sendError;
    try {
        co_await stream.write(bytesOf(wireHead));
        flow.addUploaded(static_cast<int64_t>(wireHead.size()));
        if (hop.body && hop.body->file) {
            const OpenFile& file = *hop.body->file;
            std::vector<uint8_t> buffer(kCallChunkBytes);
            for (uint64_t offset = 0; offset < file.size();) {
                checkAlive();
                const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), file.size() - offset));
                const size_t n = file.readAt(offset, std::span(buffer.data(), want));
                if (n == 0)
                    failHop("the file " + file.path() + " got shorter while it was being sent");
                co_await stream.write(std::span<const uint8_t>(buffer.data(), n));
                flow.addUploaded(static_cast<int64_t>(n));
                requestParser.feed(std::span<const uint8_t>(buffer.data(), n), requestAssembler);
                offset += n;
            }
        } else if (hop.body) {
            co_await stream.write(bytesOf(hop.body->bytes));
            flow.addUploaded(static_cast<int64_t>(hop.body->bytes.size()));
            requestParser.feed(bytesOf(hop.body->bytes), requestAssembler);
        }
    } catch (const boost::system::system_error& e) {
        sendError = e.code().message();
    } catch (const EngineFailure& e) {
        sendError = e.message(); // the file could not be read
    }
    checkAlive();
    if (sendError)
        failHop("sending the request to " + host + " failed: " + *sendError);
    reporter_->requestEnd();

    // The response, read whole.
    http::Http1Parser parser(http::Http1Parser::Kind::Response);
    parser.setRequestMethod(hop.method);
    http::MessageAssembler assembler(http::Message::Kind::response, bodies_, http::bodyRecordLimit(),
                                     hop.target.scheme);
    assembler.setRequest(request);
    ResponseSink sink(assembler, http2);
    std::vector<uint8_t> buffer(kCallChunkBytes);
    bool headReported = false;
    // An HTTP/2 server's final head comes as fields, not text.
    auto* http2Head = http2 ? dynamic_cast<proxy::Http2ServerStream*>(&stream) : nullptr;
    for (;;) {
        size_t n = 0;
        std::optional<http::ResponseHead> fields;
        size_t fieldBytes = 0;
        std::optional<std::string> readError;
        try {
            if (http2Head && !headReported) {
                co_await stream.waitReadable();
                fields = http2Head->takeAnswerHead(fieldBytes);
            }
            if (!fields)
                n = co_await stream.readSome(std::span(buffer));
        } catch (const boost::system::system_error& e) {
            readError = e.code().message();
        }
        checkAlive();
        if (readError)
            failHop("reading the response from " + host + " failed: " + *readError);
        if (fields) {
            flow.addDownloaded(static_cast<int64_t>(fieldBytes));
            parser.takeHead(std::move(*fields), sink);
        } else {
            flow.addDownloaded(static_cast<int64_t>(n));
            if (n == 0)
                parser.finish(sink);
            else
                parser.feed(std::span<const uint8_t>(buffer.data(), n), sink);
        }
        if (!headReported && assembler.message()) {
            flow.setResponse(assembler.message());
            reporter_->newResponse();
            headReported = true;
        }
        if (const auto& error = assembler.error()) {
            if (error->code == http::ParseErrorCode::TruncatedMessage)
                failHop("the server closed the connection before the response was complete");
            failHop("the response from " + host + " is not valid HTTP/1: " + error->message);
        }
        if (parser.state() == http::Http1Parser::State::Complete || parser.state() == http::Http1Parser::State::Tunnel)
            break;
        if (n == 0 && !fields)
            failHop(headReported ? "the server closed the connection before the response was complete"
                                 : "the server closed the connection without answering");
    }
    // An HTTP/2 server's trailers after a body framed by its length (or
    // none) are not in the HTTP/1.1 text: its stream keeps them until it ends.
    if (http2Head && parser.state() == http::Http1Parser::State::Complete
        && parser.framing() != http::Http1Parser::Framing::Chunked) {
        if (!http2Head->incomingOver())
            co_await http2Head->waitIncomingEnd(proxy::timeouts::response);
        checkAlive();
        if (auto trailers = http2Head->takeIncomingTrailers(); !trailers.empty())
            sink.onTrailers(std::move(trailers));
    }
    reporter_->responseEnd();
    const auto& response = assembler.message();
    if (const auto value = response->header("Location"))
        location = std::string(*value);
    co_return response->status;
}

} // namespace

Uuid send(const CallSettings& settings)
{
    HopRequest first = planCall(settings);
    runtime::Runtime& rt = runtime::require();
    const Uuid id = flow::makeUuid();
    auto run = std::make_shared<CallRun>(id, std::move(first), settings, rt.nextIo(), rt.bodies());
    {
        std::lock_guard lock(registry().mutex);
        registry().calls[id] = run;
    }
    try {
        run->start();
    } catch (...) {
        std::lock_guard lock(registry().mutex);
        registry().calls.erase(id);
        throw;
    }
    return id;
}

void cancel(const Uuid& id)
{
    std::shared_ptr<CallRun> run;
    {
        std::lock_guard lock(registry().mutex);
        if (auto it = registry().calls.find(id); it != registry().calls.end())
            run = it->second.lock();
    }
    if (run)
        run->abortLater("the call was cancelled");
}

} // namespace ostra::call
