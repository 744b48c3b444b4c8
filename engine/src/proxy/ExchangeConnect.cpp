#include "proxy/ExchangeInternal.h"

#include "body/ContentCodings.h"
#include "body/ContentDecoder.h"
#include "flow/FlowReporter.h"
#include "flow/WebSocketRecorder.h"
#include "http/MessageFactory.h"
#include "net/Connector.h"
#include "net/Idna.h"
#include "net/Upstream.h"
#include "proxy/Event.h"
#include "proxy/Http2Backend.h"
#include "proxy/Http2Channel.h"
#include "proxy/Relay.h"
#include "proxy/ProxyServer.h"
#include "proxy/RuleApplication.h"
#include "proxy/ThreadBlocks.h"
#include "har/HarFormat.h"
#include "rules/LiveRules.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

net::ConnectRequest Exchange::connectRequest() const
{
    return connectRequestFor(target_, key_);
}

asio::awaitable<void> Exchange::connectUpstream(bool fresh)
{
    Connected& connected = connected_;
    connected = Connected {};
    UpstreamPool& pool = conn_.server().upstreamPool();
    // Asked again after a refused stream: not on the connection that refused
    // it (one that sent GOAWAY takes no stream anyway).
    const auto refusedBy = std::exchange(h2Connection_, {}).lock();
    const auto shareHttp2 = [&](const std::shared_ptr<Http2Backend>& backend) {
        h2Connection_ = backend;
        connected.connection = backend->openStream();
        connected.reused = true;
    };
    // A server that may choose HTTP/2 gets one new connection at a time per
    // key: the others wait for it and share it when it becomes HTTP/2. One
    // known to choose HTTP/1.1 is not waited for.
    ConnectClaim claim(pool);
    const auto claimConnect = [&] {
        if (key_.offeredHttp2 && !claim.pending && !pool.answersHttp1(key_))
            claim.pending = pool.beginConnect(key_, conn_.executor());
    };
    bool madeHere = false; // a new connection, its server's choice seen here
    if (!fresh) {
        // The first request of a decrypted tunnel goes over the connection
        // its CONNECT made; should that have ended meanwhile, a new one is
        // made as usual. A refused certificate or a time-out would only
        // repeat itself on a new one.
        std::optional<net::Connection> prepared = conn_.takePreparedUpstream();
        const auto preparedFailure = conn_.takePreparedFailure();
        // Made for the tunnel's server, which the rules turned away from, or
        // secured unchecked while the rules now want the certificate checked.
        const bool unfit = rules_.destinationChanged
                           || (verifyCertificate_ && conn_.preparedUnverified() && prepared
                               && prepared->tlsVersion != 0);
        if (prepared && unfit) {
            prepared->stream->close();
            prepared.reset();
        }
        if (preparedFailure && !rules_.destinationChanged
            && (preparedFailure->timedOut || (preparedFailure->certificateRefused && verifyCertificate_))) {
            // Securing it for the client's handshake failed so: a new
            // connection would fail alike.
            connected.error = preparedFailure->error;
            connected.timedOut = preparedFailure->timedOut;
        }
        if (prepared) {
            try {
                // Secured already when the client's handshake asked the
                // server first.
                if (target_.tls && prepared->tlsVersion == 0) {
                    // A kept secured one spares the handshake.
                    if (auto kept = pool.take(key_)) {
                        prepared->stream->close();
                        connected.connection = std::move(kept);
                    } else {
                        claimConnect();
                        auto securing = net::startTls(std::move(*prepared), connectRequest());
                        connected.connection = co_await conn_.connectUpstream(std::move(securing));
                        madeHere = true;
                    }
                } else if (prepared->http2 && !key_.offeredHttp2 && upgrade_) {
                    // Secured offering h2, as the server refused HTTP/1.1
                    // alone before, and it chose h2, which carries no
                    // upgrade: a new connection offers HTTP/1.1 alone,
                    // which it may take now (a refusal says why).
                    prepared->stream->close();
                } else {
                    // Shared with the key's other exchanges as an HTTP/2
                    // client's would be.
                    if (prepared->http2)
                        key_.offeredHttp2 = true;
                    connected.connection = std::move(prepared);
                }
                connected.reused = connected.connection.has_value();
            } catch (const net::ConnectError& e) {
                if (e.certificateRefused || e.kind == net::ConnectErrorKind::timeout) {
                    connected.error = e.what();
                    connected.timedOut = e.kind == net::ConnectErrorKind::timeout;
                } else if (refusesHttp11(e)) {
                    connected.error = e.what();
                    connected.http2Only = true;
                } else {
                    logProblem(std::string("securing the tunnel's connection failed (") + e.what()
                               + "); connecting anew");
                }
            } catch (const std::exception& e) {
                logProblem("the tunnel's connection could not be used (" + describe(e) + "); connecting anew");
            }
        }
    }
    if (!connected.connection && !connected.error && key_.offeredHttp2) {
        if (const auto backend = pool.http2For(key_, refusedBy.get()))
            shareHttp2(backend);
    }
    if (!fresh && !connected.connection && !connected.error) {
        connected.connection = pool.take(key_);
        connected.reused = connected.connection.has_value();
    }
    // Waited for once: after an HTTP/1.1 answer the waiters each make their
    // own at once, as before, rather than one after the other. Streams asked
    // again after a GOAWAY wait alike: it cut them all at once.
    if (!connected.connection && !connected.error && key_.offeredHttp2 && !claim.pending) {
        if (const auto pending = pool.pendingConnect(key_)) {
            try {
                co_await conn_.awaitOthersConnect(pending);
                if (const auto backend = pool.http2For(key_, refusedBy.get())) {
                    shareHttp2(backend);
                } else if (pending->error) {
                    connected.error = pending->error;
                    connected.timedOut = pending->timedOut;
                }
            } catch (const StreamEnded& e) {
                connected.error = e.what();
                connected.clientGone = true;
            } catch (const net::ConnectError& e) {
                connected.error = e.what();
            } catch (const std::exception& e) {
                connected.error = describe(e);
            }
        }
    }
    if (connected.connection && conn_.isAborted()) {
        // Stopped before anything went out: it never does.
        connected.connection->stream->close();
        connected.connection.reset();
    }
    if (!connected.connection && !connected.error) {
        claimConnect();
        try {
            auto connecting = net::connect(connectRequest());
            connected.connection = co_await conn_.connectUpstream(std::move(connecting));
            madeHere = true;
        } catch (const net::ConnectError& e) {
            connected.error = e.what();
            connected.timedOut = e.kind == net::ConnectErrorKind::timeout;
            connected.http2Only = refusesHttp11(e);
        } catch (const std::exception& e) {
            connected.error = describe(e);
        }
    }
    if (claim.pending && connected.error && !conn_.isAborted()) {
        claim.pending->error = connected.error;
        claim.pending->timedOut = connected.timedOut;
    }
    // The server's choice, for the next connections' waits (before the
    // claim's waiters look).
    if (madeHere && connected.connection && key_.offeredHttp2 && connected.connection->tlsVersion != 0)
        pool.noteChoice(key_, connected.connection->http2);
    // A new connection whose server chose HTTP/2, or a plain one for a
    // client that spoke h2c (forwarded as it spoke; an HTTP/2 client over
    // TLS that a rule sends to a plain server gets HTTP/1.1 there): later
    // exchanges share it.
    const bool priorKnowledge = connected.connection && !target_.tls && key_.offeredHttp2 && conn_.scheme() == "http"
                                && !connected.connection->viaHttpProxy;
    if (connected.connection && (connected.connection->http2 || priorKnowledge)
        && !dynamic_cast<Http2ServerStream*>(connected.connection->stream.get())) {
        // A stream the last connection refused goes within the limit it
        // learnt until this one's SETTINGS come.
        auto backend = std::make_shared<Http2Backend>(std::move(*connected.connection), target_.tls ? "https" : "http",
                                                      conn_.server().deadlines().http2ServerIdle,
                                                      refusedBy ? refusedBy->serverStreamLimit() : std::nullopt);
        pool.addHttp2(key_, backend);
        asio::co_spawn(conn_.executor(), backend->run(), asio::detached);
        shareHttp2(backend);
    }
    // A stream the server refuses (or a GOAWAY passes over) was not
    // processed: it may be asked again, as on a kept connection.
    if (connected.connection && connected.connection->http2)
        connected.reused = true;
    co_return;
}

asio::awaitable<void> Exchange::offerHttp2Instead()
{
    conn_.server().upstreamPool().noteHttp2Only(key_);
    if (upgrade_) {
        // HTTP/2 carries no upgrade (the proxy offers no extended CONNECT):
        // a WebSocket stays HTTP/1.1, which this server refuses.
        connected_.error = "the server speaks only HTTP/2, which cannot carry this upgrade: " + *connected_.error;
        co_return;
    }
    key_.offeredHttp2 = true;
    co_await connectUpstream(true);
}

void Exchange::useUpstream(net::Connection connection)
{
    upstream_ = std::move(connection);
    h2Upstream_ = dynamic_cast<Http2ServerStream*>(upstream_.stream.get());
    // Its fields go as HTTP/2 gives them (te: trailers among them), which a
    // copy of the request says again.
    if (request_)
        request_->setSentToHttp2Server(h2Upstream_ != nullptr);
    // An HTTP/2 server's final head is recorded as it sent it.
    responseSink_.assembler.recordFieldsOf(h2Upstream_ ? &h2Upstream_->receivedHeaders() : nullptr);
    conn_.setActiveUpstream(upstream_.stream.get());
    if (answerProgress_ == AnswerProgress::connecting) {
        advance(AnswerProgress::waiting);
        flow_->setDestination(upstream_.remoteAddress, upstream_.remoteIp);
        flow_->setServerTlsVersion(upstream_.tlsVersion);
        reporter_->newRequest();
    }
}

// A kept connection the server had closed meanwhile: it goes, and the
// response side starts over.
void Exchange::resetForRetry()
{
    closeUpstream();
    conn_.setActiveUpstream(nullptr);
    upstream_ = {};
    h2Upstream_ = nullptr;
    responseSink_.assembler.recordFieldsOf(nullptr); // they went with the stream
    upstreamInput_.clear();
    responseParser_.reset();
    responseSink_.complete = false;
    responseSink_.error.reset();
    responseSink_.transferDecoder.reset();
    responseSink_.transferCodingError.reset();
    responseSink_.coded.clear();
    responseSink_.codedEnded = false;
    failure_.reset();
}

asio::awaitable<bool> Exchange::connectFailed(const std::string& message, bool timeout, bool clientSide)
{
    // Before the first connection the flow was never reported: the client
    // gets the connect failure, and the flow is that.
    if (answerProgress_ == AnswerProgress::connecting && !clientSide) {
        logProblem("connecting failed: " + message);
        const bool keep = co_await answerConnectFailure(message, timeout);
        co_return keep;
    }
    fail("connecting", message, clientSide, timeout);
    const bool keep = co_await finishFailed();
    co_return keep;
}

bool Exchange::leadsToThisProxy(const net::Connection& connection) const
{
    if (connection.viaHttpProxy || !connection.stream)
        return false;
    boost::system::error_code ec;
    const net::tcp::socket& socket = connection.stream->socket();
    const net::tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return false;
    const net::tcp::endpoint local = socket.local_endpoint(ec);
    for (const auto& listener : conn_.server().endpoints()) {
        if (listener.port() != remote.port())
            continue;
        if (listener.address().is_unspecified()) {
            if (remote.address().is_loopback() || (!ec && remote.address() == local.address()))
                return true;
        } else if (listener.address() == remote.address()) {
            return true;
        }
    }
    return false;
}

} // namespace ostra::proxy
