// Ending one direction of a TLS stream while the other goes on: the peer's
// bytes keep arriving, on a stream alone and in a tunnel through the proxy.

#include "ProxyTestSupport.h"

#include "net/TlsStream.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>

#include <sys/time.h>

#include <functional>

namespace {

using namespace proxytest;
using namespace boost::asio::experimental::awaitable_operators;
using ostra::net::TlsStream;

std::string patterned(size_t size)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    return out;
}

// Waits (at most 20 s) until the socket has bytes to read.
bool waitReadable(int fd)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 20000) == 1;
}

class TlsStreamTest : public ::testing::Test {
public:
    TlsStreamTest()
    {
        static const auto ca = makeAuthority("TLS Stream Test CA");
        static const auto leaf = std::make_shared<ostra::tls::Certificate>(
            ostra::tls::makeLeafCertificate("localhost", *ca));
        serverContext_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(serverContext_, leaf->x509());
        SSL_CTX_use_PrivateKey(serverContext_, leaf->privateKey());
        clientContext_ = SSL_CTX_new(TLS_client_method()); // verifies nothing: the subject here is the stream
    }
    ~TlsStreamTest() override
    {
        SSL_CTX_free(serverContext_);
        SSL_CTX_free(clientContext_);
    }

    struct Pair {
        std::unique_ptr<TlsStream> client;
        std::unique_ptr<TlsStream> server;
    };

    asio::awaitable<Pair> connectedPair()
    {
        auto [client, server] = co_await connectedSockets();
        Pair pair {std::make_unique<TlsStream>(std::move(client), clientContext_),
                   std::make_unique<TlsStream>(std::move(server), serverContext_)};
        co_await (pair.client->handshakeAsClient("localhost", "") && pair.server->handshakeAsServer());
        co_return pair;
    }

    // Runs the task on this thread alone, so the order of the handlers is
    // the order in which they were queued.
    template <class T>
    T run(asio::awaitable<T> task)
    {
        return runAlone(io_, std::move(task));
    }

    asio::io_context io_;
    SSL_CTX* serverContext_ = nullptr;
    SSL_CTX* clientContext_ = nullptr;
};

struct HalfCloseResult {
    size_t firstRead = 0;
    bool serverSawCloseNotify = false;
    std::string received;
};

asio::awaitable<std::string> readTlsToEnd(ostra::net::Stream& stream)
{
    std::string out;
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const size_t n = co_await stream.readSome(buffer);
        if (n == 0)
            break;
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    co_return out;
}

TEST_F(TlsStreamTest, AReadBesideAHalfCloseGetsThePeersBytesNotAnEnd)
{
    const std::string payload = patterned(1024 * 1024);
    const HalfCloseResult result = run(
        [](TlsStreamTest* self, std::string payload) -> asio::awaitable<HalfCloseResult> {
            Pair pair = co_await self->connectedPair();
            HalfCloseResult out;
            // A record is waiting at the client when its read starts, and the
            // half-close starts before that read is resumed: the read then runs
            // while the close_notify is being written.
            const std::string_view first = std::string_view(payload).substr(0, 16384);
            co_await pair.server->write(bytesOf(first));
            EXPECT_TRUE(waitReadable(pair.client->socket().native_handle()));
            std::optional<size_t> firstRead;
            std::vector<uint8_t> buffer(65536);
            asio::co_spawn(
                co_await asio::this_coro::executor,
                [&]() -> asio::awaitable<void> {
                    const size_t n = co_await pair.client->readSome(buffer);
                    firstRead = n;
                },
                asio::detached);
            co_await pair.client->shutdownSend();
            while (!firstRead)
                co_await asio::post(asio::use_awaitable);
            out.firstRead = *firstRead;
            out.received.append(reinterpret_cast<const char*>(buffer.data()), *firstRead);

            // The server hears the close_notify, then sends the rest while the
            // client reads on.
            const std::string heard = co_await readTlsToEnd(*pair.server);
            EXPECT_EQ(heard, "");
            out.serverSawCloseNotify = (SSL_get_shutdown(pair.server->nativeHandle()) & SSL_RECEIVED_SHUTDOWN) != 0;
            auto sendRest = [&]() -> asio::awaitable<void> {
                co_await pair.server->write(bytesOf(std::string_view(payload).substr(out.received.size())));
                co_await pair.server->shutdownSend();
            };
            const std::string rest = co_await (sendRest() && readTlsToEnd(*pair.client));
            out.received += rest;
            co_return out;
        }(this, payload));

    EXPECT_GT(result.firstRead, 0u) << "the read took our own close_notify for the peer's";
    EXPECT_TRUE(result.serverSawCloseNotify);
    EXPECT_EQ(result.received.size(), payload.size());
    EXPECT_TRUE(result.received == payload);
}

// A head and the body bytes read with it leave together: the first record
// holds the head and as much of the body as fits (a record read is one
// record's bytes), and every byte arrives in order.
TEST_F(TlsStreamTest, AHeadWrittenWithItsBodySharesTheFirstRecord)
{
    struct Case {
        size_t head;
        size_t body;
    };
    for (const Case c :
         {Case {100, 100}, Case {300, 40000}, Case {16000, 16384}, Case {16384, 100}, Case {20000, 5000}}) {
        SCOPED_TRACE(std::to_string(c.head) + " + " + std::to_string(c.body));
        const std::string head = patterned(c.head);
        const std::string body = patterned(c.body + 7).substr(7);
        io_.restart(); // the last case's run left it stopped
        const auto [firstRead, received] = run([](TlsStreamTest* self, std::string head,
                                                  std::string body) -> asio::awaitable<std::pair<size_t, std::string>> {
            Pair pair = co_await self->connectedPair();
            auto send = [&]() -> asio::awaitable<void> {
                const auto end = co_await pair.server->writeWithin(bytesOf(head), bytesOf(body),
                                                                   std::chrono::seconds(20));
                EXPECT_EQ(end, ostra::net::OpEnd::done);
                co_await pair.server->shutdownSend();
            };
            auto receive = [&]() -> asio::awaitable<std::pair<size_t, std::string>> {
                std::vector<uint8_t> buffer(65536);
                const size_t n = co_await pair.client->readSome(buffer);
                std::string out(reinterpret_cast<const char*>(buffer.data()), n);
                out += co_await readTlsToEnd(*pair.client);
                co_return std::make_pair(n, out);
            };
            co_return co_await (send() && receive());
        }(this, head, body));
        EXPECT_EQ(firstRead, std::min<size_t>(c.head + c.body, 16384));
        EXPECT_TRUE(received == head + body) << received.size();
    }
}

// One SSL object carries both directions. A write the socket could not take
// whole waits with a record half-sent, and meanwhile the read beside it gets
// the peer's KeyUpdate asking for ours: a record written then would spoil the
// waiting one. OpenSSL (1.1.1c on) holds its answer until that write is done;
// both directions must go on intact.
TEST_F(TlsStreamTest, AReadThatMustWriteWhileAWriteWaitsBreaksNeither)
{
    const std::string payload = patterned(16 * 1024 * 1024);
    struct Result {
        std::string readBesideTheWrite;
        std::string received;
        bool writeFailed = false;
        bool readFailed = false;
    };
    const Result result = run([](TlsStreamTest* self, std::string payload) -> asio::awaitable<Result> {
        Pair pair = co_await self->connectedPair();
        Result out;
        bool writeDone = false;
        auto executor = co_await asio::this_coro::executor;
        // The server writes more than the sockets hold; the client does
        // not read yet, so the write waits with a record half-sent.
        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
                try {
                    co_await pair.server->write(bytesOf(payload));
                } catch (const std::exception&) {
                    out.writeFailed = true;
                }
                writeDone = true;
            },
            asio::detached);
        asio::steady_timer timer(executor);
        timer.expires_after(std::chrono::milliseconds(200));
        co_await timer.async_wait(asio::use_awaitable);
        EXPECT_FALSE(writeDone) << "the sockets took the whole payload: the write never waited";
        // The client asks for a key update, sent with its next record.
        EXPECT_EQ(SSL_key_update(pair.client->nativeHandle(), SSL_KEY_UPDATE_REQUESTED), 1);
        co_await pair.client->write(bytesOf("ping"));
        std::vector<uint8_t> buffer(64);
        try {
            const size_t n = co_await pair.server->readSome(buffer);
            out.readBesideTheWrite.assign(reinterpret_cast<const char*>(buffer.data()), n);
        } catch (const std::exception&) {
            out.readFailed = true;
        }
        std::vector<uint8_t> chunk(65536);
        try {
            while (out.received.size() < payload.size()) {
                const size_t n = co_await pair.client->readSome(chunk);
                if (n == 0)
                    break;
                out.received.append(reinterpret_cast<const char*>(chunk.data()), n);
            }
        } catch (const std::exception&) {
            out.readFailed = true;
        }
        // A read that ended early must not leave the write waiting forever
        // on what this coroutine owns.
        if (out.received.size() < payload.size())
            pair.server->close();
        while (!writeDone)
            co_await asio::post(asio::use_awaitable);
        co_return out;
    }(this, payload));
    EXPECT_FALSE(result.readFailed);
    EXPECT_EQ(result.readBesideTheWrite, "ping");
    EXPECT_FALSE(result.writeFailed);
    EXPECT_EQ(result.received.size(), payload.size());
    EXPECT_TRUE(result.received == payload);
}

// How a server handshake that fails is told: a client that went away is
// "closed" (the proxy says so, not "failed"), anything else has a reason.
TEST_F(TlsStreamTest, AFailedServerHandshakeSaysWhetherTheClientLeftOrWhatWentWrong)
{
    struct Case {
        const char* name;
        std::string sent; // by the client before it ends
        bool reset;       // ends with a reset instead of a FIN
        bool peerClosed;
        std::string message; // part of what() expected
    };
    // A ClientHello's record header and the start of its body, cut short.
    const std::string partialHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    const std::vector<Case> cases = {
        {"nothing, then a FIN", "", false, true, "closed the connection during the handshake"},
        {"half a ClientHello, then a FIN", partialHello, false, true, "closed the connection during the handshake"},
        {"plain HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, false, "http request"},
        {"half a ClientHello, then a reset", partialHello, true, false, "reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io_.restart();
        const auto failure = run(
            [](TlsStreamTest* self, const Case* c) -> asio::awaitable<std::optional<ostra::net::TlsError>> {
                auto executor = co_await asio::this_coro::executor;
                tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
                tcp::socket client(executor);
                co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
                TlsStream server(co_await acceptor.async_accept(asio::use_awaitable), self->serverContext_);
                if (!c->sent.empty())
                    co_await asio::async_write(client, asio::buffer(c->sent), asio::use_awaitable);
                if (c->reset)
                    client.set_option(asio::socket_base::linger(true, 0));
                client.close();
                try {
                    co_await server.handshakeAsServer();
                } catch (const ostra::net::TlsError& e) {
                    co_return e;
                }
                co_return std::nullopt;
            }(this, &c));
        ASSERT_TRUE(failure) << "the handshake did not fail";
        EXPECT_EQ(failure->peerClosed, c.peerClosed) << failure->what();
        EXPECT_NE(std::string(failure->what()).find(c.message), std::string::npos) << failure->what();
        EXPECT_EQ(ERR_peek_error(), 0u) << "the error queue was left dirty";
    }
}

// Bytes read from the socket before TLS took over (a peeked ClientHello)
// are read first, whatever part of the handshake they hold.
TEST_F(TlsStreamTest, BytesReadBeforeTheHandshakeAreReadFirst)
{
    for (const size_t taken : {size_t(1), size_t(5), size_t(100), size_t(100000)}) {
        SCOPED_TRACE(taken);
        io_.restart();
        const std::string echoed = run([](TlsStreamTest* self, size_t taken) -> asio::awaitable<std::string> {
            auto executor = co_await asio::this_coro::executor;
            tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            tcp::socket raw(executor);
            co_await raw.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
            tcp::socket accepted = co_await acceptor.async_accept(asio::use_awaitable);
            TlsStream client(std::move(raw), self->clientContext_);
            auto serve = [&]() -> asio::awaitable<std::string> {
                // Waits for the ClientHello and takes up to `taken` bytes of it.
                co_await accepted.async_wait(tcp::socket::wait_read, asio::use_awaitable);
                std::string prefix(taken, '\0');
                prefix.resize(accepted.read_some(asio::buffer(prefix)));
                TlsStream server(std::move(accepted), self->serverContext_, prefix);
                co_await server.handshakeAsServer();
                std::vector<uint8_t> buffer(64);
                const size_t n = co_await server.readSome(buffer);
                co_return std::string(reinterpret_cast<const char*>(buffer.data()), n);
            };
            auto ask = [&]() -> asio::awaitable<void> {
                co_await client.handshakeAsClient("localhost", "");
                co_await client.write(bytesOf("hello"));
            };
            std::string heard = co_await (serve() && ask());
            co_return heard;
        }(this, taken));
        EXPECT_EQ(echoed, "hello");
    }
}

// A read with a deadline ends as the deadline says: done when a record
// comes, timed out when nothing does, stopped once reading stops. The read
// runs on a strand, as an HTTP call's does: a wake from the socket that finds
// the strand taken waits in its queue, and the cut may come meanwhile. When
// the wake then finds no record whole (only part of one came), the wait that
// follows must end as the cut says, not run on without a deadline.
TEST_F(TlsStreamTest, AReadWithADeadlineEndsAsItsDeadlineSays)
{
    using ostra::net::OpEnd;
    using Strand = asio::strand<asio::io_context::executor_type>;
    struct Run {
        asio::io_context& io;
        Strand& strand;
        Pair& pair;
    };
    using Step = std::function<void(Run&)>;
    struct Case {
        const char* name;
        Step during; // a few milliseconds into the read
        std::chrono::milliseconds deadline;
        OpEnd ended;
        std::string read;
    };
    const std::chrono::seconds ample(5);
    // The start of a record: the read wakes, takes it and must wait again.
    const auto sendPartOfARecord = [](Run& r) {
        ASSERT_EQ(::send(r.pair.server->socket().native_handle(), "\x17\x03\x03", 3, MSG_NOSIGNAL), 3);
        ASSERT_TRUE(waitReadable(r.pair.client->socket().native_handle()));
    };
    // Runs `f` on the strand once the loop has looked at the socket again:
    // the strand is then taken when the read's wake comes, which waits behind `f`.
    const auto onTheStrandAfterTheWake = [](Run& r, std::function<void()> f) {
        asio::post(r.io, [&r, f = std::move(f)] { asio::post(r.strand, f); });
    };
    const std::vector<Case> cases {
        {"a record comes", [](Run& r) { ASSERT_EQ(SSL_write(r.pair.server->nativeHandle(), "ab", 2), 2); }, ample,
         OpEnd::done, "ab"},
        {"nothing comes", nullptr, std::chrono::milliseconds(30), OpEnd::timedOut, ""},
        {"reading stops meanwhile", [](Run& r) { r.pair.client->stopReading(); }, ample, OpEnd::stopped, ""},
        {"reading stops after a wake",
         [&](Run& r) {
             sendPartOfARecord(r);
             onTheStrandAfterTheWake(r, [&r] { r.pair.client->stopReading(); });
         },
         ample, OpEnd::stopped, ""},
        {"the deadline passes after a wake",
         [&](Run& r) {
             sendPartOfARecord(r);
             // Holds the loop past the deadline: its timer is due when the
             // loop next looks, beside the socket.
             const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
             while (std::chrono::steady_clock::now() < until) {
             }
             onTheStrandAfterTheWake(r, [] {});
         },
         std::chrono::milliseconds(30), OpEnd::timedOut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io; // its own: a read left waiting dies with it
        Strand strand(io.get_executor());
        Pair pair = runAlone(io, connectedPair());
        Run r {io, strand, pair};
        std::optional<ostra::net::Ended<size_t>> ended;
        std::vector<uint8_t> buffer(64);
        asio::co_spawn(
            strand,
            [&]() -> asio::awaitable<void> {
                ended = co_await pair.client->readSomeWithin(buffer, c.deadline);
                io.stop(); // the deadline's timer runs on for the next read
            },
            asio::detached);
        asio::steady_timer meanwhile(io, std::chrono::milliseconds(5));
        meanwhile.async_wait([&](const boost::system::error_code&) {
            if (c.during)
                c.during(r);
        });
        io.restart();
        io.run_for(std::chrono::seconds(3)); // a wait without its deadline would never end
        if (!ended) {
            ADD_FAILURE() << "the read did not end";
            continue;
        }
        EXPECT_EQ(ended->end, c.ended);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), ended->value), c.read);
    }
}

// Through the proxy: an upgraded connection inside an intercepted tunnel,
// TLS on both sides of the proxy. The client ends its side at once; the
// server then still sends a large reply, which must arrive whole.
class TlsTunnelHalfCloseTest : public ProxyTestBase {};

TEST_F(TlsTunnelHalfCloseTest, AServerStillSendingAfterTheClientEndedIsHeardToTheEnd)
{
    constexpr size_t kReply = 4 * 1024 * 1024;
    OriginTls tls(authorities().origin);
    Origin origin(
        [](OriginConnection& c) -> asio::awaitable<bool> {
            co_await c.send("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: test\r\n\r\n");
            const std::string piece = patterned(64 * 1024);
            for (size_t sent = 0; sent < kReply; sent += piece.size())
                co_await c.stream().write(bytesOf(piece));
            std::array<uint8_t, 4096> buffer;
            for (;;) {
                const size_t n = co_await c.stream().readSome(buffer);
                if (n == 0)
                    break;
            }
            co_return false;
        },
        tls.context);

    const std::string authority = "localhost:" + std::to_string(origin.port());
    RawClient client(port_);
    timeval limit {30, 0}; // a lost end must fail the test, not hang it
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_EQ(client.receiveExactly(39), "HTTP/1.1 200 Connection established\r\n\r\n");

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client.fd());
    SSL_set_tlsext_host_name(ssl, "localhost");
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string request = "GET /stream HTTP/1.1\r\nHost: " + authority
                                + "\r\nConnection: Upgrade\r\nUpgrade: test\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    std::string received;
    std::array<char, 65536> buffer;
    bool endedCleanly = false;
    bool halfClosed = false;
    for (;;) {
        const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) {
            endedCleanly = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
            break;
        }
        received.append(buffer.data(), static_cast<size_t>(n));
        if (!halfClosed && received.find("\r\n\r\n") != std::string::npos) {
            // The answer's head is in: end our side while the reply streams.
            halfClosed = true;
            SSL_shutdown(ssl);
            client.shutdownSend();
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ERR_clear_error();

    ASSERT_TRUE(received.starts_with("HTTP/1.1 101 ")) << received.substr(0, 200);
    const size_t headEnd = received.find("\r\n\r\n") + 4;
    EXPECT_EQ(received.size() - headEnd, kReply);
    EXPECT_TRUE(endedCleanly);
    const auto events = waitForFlow("https://" + authority + "/stream", Kind::tunnelEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events[0].flow->error()) << *events[0].flow->error();
}

} // namespace
