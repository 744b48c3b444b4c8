// A plain stream writes what the socket takes at once in place and queues
// the rest: the peer must get every byte in order, however the two parts
// split, and a write to a peer that is gone must fail, not pass. A read
// right after a readiness wait is made in place too: it must give the
// bytes, the end and a reset as a queued read does, whether they came
// before the wait or during it; a wait cut by its deadline takes nothing.

#include "ProxyTestSupport.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace {

using namespace proxytest;
using namespace boost::asio::experimental::awaitable_operators;

std::string lettersFrom(size_t size, char first)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(first + (i * 7 + i / 1000) % 26);
    return out;
}

std::span<const uint8_t> textBytes(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class TcpStreamTest : public ::testing::Test {
public:
    struct Pair {
        std::unique_ptr<ostra::net::Stream> writer;
        tcp::socket reader;
    };

    // Small socket buffers, so that a write of a few hundred kilobytes
    // cannot go in place whole.
    asio::awaitable<Pair> connectedPair()
    {
        auto [client, server] = co_await connectedSockets();
        client.set_option(asio::socket_base::send_buffer_size(16 * 1024));
        server.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
        co_return Pair {ostra::net::makeTcpStream(std::move(client)), std::move(server)};
    }

    template <class T>
    T run(asio::awaitable<T> task)
    {
        return runAlone(io_, std::move(task));
    }

    asio::io_context io_;
};

// Reads `size` bytes, starting only after a pause: the writer meanwhile
// fills the socket and has to queue what is left.
asio::awaitable<std::string> readAfterPause(tcp::socket& socket, size_t size)
{
    asio::steady_timer pause(socket.get_executor(), std::chrono::milliseconds(50));
    co_await pause.async_wait(asio::use_awaitable);
    std::string out(size, '\0');
    co_await asio::async_read(socket, asio::buffer(out), asio::use_awaitable);
    co_return out;
}

TEST_F(TcpStreamTest, EveryByteArrivesInOrderHoweverTheWriteSplits)
{
    struct Case {
        const char* name;
        size_t first;
        size_t second; // 0: one piece
    };
    const Case cases[] = {
        {"small, in place", 100, 0},
        {"small pair, in place", 120, 80},
        {"one piece larger than the buffers", 600 * 1024, 0},
        {"the first piece cut short", 600 * 1024, 3000},
        {"cut short in the second piece", 200, 600 * 1024},
        {"both large", 300 * 1024, 300 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = lettersFrom(c.first, 'a');
        const std::string second = lettersFrom(c.second, 'A');
        const std::string received = run([&]() -> asio::awaitable<std::string> {
            Pair pair = co_await connectedPair();
            auto write = [&]() -> asio::awaitable<void> {
                const auto end = c.second == 0
                                     ? co_await pair.writer->writeWithin(textBytes(first), std::chrono::seconds(20))
                                     : co_await pair.writer->writeWithin(textBytes(first), textBytes(second),
                                                                         std::chrono::seconds(20));
                EXPECT_EQ(end, ostra::net::OpEnd::done);
                // A second write after the split one: nothing of it may
                // overtake what was queued.
                co_await pair.writer->write(textBytes(std::string("END")));
            };
            std::string text = co_await (write() && readAfterPause(pair.reader, first.size() + second.size() + 3));
            co_return text;
        }());
        io_.restart();
        ASSERT_EQ(received.size(), first.size() + second.size() + 3);
        EXPECT_TRUE(received == first + second + "END") << "bytes out of order or changed";
    }
}

TEST_F(TcpStreamTest, AWriteToAPeerThatIsGoneFailsWithTheReset)
{
    const boost::system::error_code error = run([&]() -> asio::awaitable<boost::system::error_code> {
        Pair pair = co_await connectedPair();
        // Closed with a reset: the next sends fail.
        pair.reader.set_option(asio::socket_base::linger(true, 0));
        pair.reader.close();
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
        const std::string data = lettersFrom(1000, 'a');
        for (int i = 0; i < 5; ++i) {
            try {
                co_await pair.writer->write(textBytes(data));
            } catch (const boost::system::system_error& failure) {
                co_return failure.code();
            }
        }
        co_return boost::system::error_code {};
    }());
    ASSERT_TRUE(error) << "writes to a reset connection were reported as sent";
    // The flow's error names what happened, not a later send's "Broken pipe".
    EXPECT_EQ(error, asio::error::connection_reset) << error.message();
}

TEST_F(TcpStreamTest, AReadAfterTheReadinessWaitGetsTheBytesTheEndAndTheReset)
{
    enum class Peer { sends, sendsAndShutsDown, shutsDown, resets };
    struct Case {
        const char* name;
        Peer peer;
        std::string expected; // read in pieces of 4 bytes until the end
        bool reset;
    };
    const Case cases[] = {
        {"bytes, more than one read takes", Peer::sends, "GET / HTTP/1.1\r\n", false},
        {"bytes, then the end", Peer::sendsAndShutsDown, "abcdefghij", false},
        {"only the end", Peer::shutsDown, "", false},
        {"a reset", Peer::resets, "", true},
    };
    // The peer acts before the wait (it ends at once) or while it waits (it
    // ends when the socket shows it).
    for (const bool whileWaiting : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whileWaiting ? ", while the stream waits" : ", before the wait"));
            struct Seen {
                std::string bytes;
                bool ended = false;
                boost::system::error_code error;
            };
            const Seen seen = run([&]() -> asio::awaitable<Seen> {
                auto [client, server] = co_await connectedSockets();
                auto stream = ostra::net::makeTcpStream(std::move(client));
                // Clang 14 captures a structured binding only through an initializer.
                auto peerActs = [&, &server = server]() -> asio::awaitable<void> {
                    if (whileWaiting) {
                        asio::steady_timer later(server.get_executor(), std::chrono::milliseconds(20));
                        co_await later.async_wait(asio::use_awaitable);
                    }
                    if (c.peer == Peer::resets)
                        server.set_option(asio::socket_base::linger(true, 0));
                    if (!c.expected.empty())
                        co_await asio::async_write(server, asio::buffer(c.expected), asio::use_awaitable);
                    if (c.peer == Peer::sendsAndShutsDown || c.peer == Peer::shutsDown)
                        server.shutdown(tcp::socket::shutdown_send);
                    if (c.peer == Peer::resets)
                        server.close();
                };
                auto waitAndRead = [&]() -> asio::awaitable<Seen> {
                    Seen out;
                    try {
                        const auto waited = co_await stream->waitReadableWithin(std::chrono::seconds(20));
                        EXPECT_EQ(waited, ostra::net::OpEnd::done);
                        // Bytes already read come first, however small the reads.
                        while (out.bytes.size() < c.expected.size() || c.peer != Peer::sends) {
                            uint8_t piece[4];
                            const auto read = co_await stream->readSomeWithin(piece, std::chrono::seconds(20));
                            EXPECT_EQ(read.end, ostra::net::OpEnd::done);
                            if (read.value == 0) {
                                out.ended = true;
                                break;
                            }
                            out.bytes.append(reinterpret_cast<const char*>(piece), read.value);
                        }
                    } catch (const boost::system::system_error& failure) {
                        out.error = failure.code();
                    }
                    co_return out;
                };
                if (!whileWaiting) {
                    co_await peerActs();
                    co_return co_await waitAndRead();
                }
                co_return co_await (waitAndRead() && peerActs());
            }());
            io_.restart();
            EXPECT_EQ(seen.bytes, c.expected);
            EXPECT_EQ(seen.ended, c.peer == Peer::sendsAndShutsDown || c.peer == Peer::shutsDown);
            if (c.reset)
                EXPECT_EQ(seen.error, asio::error::connection_reset) << seen.error.message();
            else
                EXPECT_FALSE(seen.error) << seen.error.message();
        }
    }
}

// A readiness wait whose deadline runs out ends as timed out, and takes
// nothing from the socket: the bytes that come later are read whole.
TEST_F(TcpStreamTest, AReadinessWaitThatTimesOutLeavesTheLaterBytesToTheRead)
{
    const std::string sent = "GET /later HTTP/1.1\r\n\r\n";
    const auto [waited, read] = run([&]() -> asio::awaitable<std::pair<ostra::net::OpEnd, std::string>> {
        auto [client, server] = co_await connectedSockets();
        auto stream = ostra::net::makeTcpStream(std::move(client));
        const ostra::net::OpEnd first = co_await stream->waitReadableWithin(std::chrono::milliseconds(30));
        co_await asio::async_write(server, asio::buffer(sent), asio::use_awaitable);
        std::string out;
        const ostra::net::OpEnd second = co_await stream->waitReadableWithin(std::chrono::seconds(20));
        EXPECT_EQ(second, ostra::net::OpEnd::done);
        while (out.size() < sent.size()) {
            uint8_t piece[64];
            const auto got = co_await stream->readSomeWithin(piece, std::chrono::seconds(20));
            if (got.end != ostra::net::OpEnd::done || got.value == 0)
                break;
            out.append(reinterpret_cast<const char*>(piece), got.value);
        }
        co_return std::pair {first, out};
    }());
    EXPECT_EQ(waited, ostra::net::OpEnd::timedOut);
    EXPECT_EQ(read, sent);
}

} // namespace
