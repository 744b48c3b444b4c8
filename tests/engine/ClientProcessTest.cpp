#include "flow/Flow.h"
#include "proc/ClientProcess.h"
#include "proc/OwnerLookup.h"
#include "tests/support/Skips.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ostra::proc {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::make_address;

std::string ownExecutable()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// A spawned program, killed and reaped at the end of the test.
class Child {
public:
    // `ownSession`: started as Vardun starts the programs it launches.
    explicit Child(std::vector<std::string> argv, bool ownSession = false)
    {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownSession)
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        if (posix_spawn(&pid_, args[0], nullptr, &attributes, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Who the root of a process started by this test must be: the same root as
// ours, or this process itself when it has none.
void expectSameRootAsOurChildren(const ProcessInfo& child)
{
    const ProcessInfo self = describeProcess(getpid());
    if (self.rootPid == -1) {
        EXPECT_EQ(child.rootPid, getpid());
        EXPECT_EQ(child.rootPath, self.path);
    } else {
        EXPECT_EQ(child.rootPid, self.rootPid);
        EXPECT_EQ(child.rootName, self.rootName);
        EXPECT_EQ(child.rootPath, self.rootPath);
    }
}

TEST(ClientProcess, FindsThisProcessAsTheClientOfItsOwnConnections)
{
    struct Case {
        std::string listenOn;
        std::string connectTo;
        std::string clientAddress; // bound before connecting, when given
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "127.0.0.1", ""},
        {"127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"::1", "::1", ""},
        // A dual-stack listener sees an IPv4 client as ::ffff:a.b.c.d, while
        // the client's socket is listed in /proc/net/tcp.
        {"::ffff:127.0.0.1", "127.0.0.1", ""},
        // An IPv6 client socket talking IPv4, listed in /proc/net/tcp6.
        {"127.0.0.1", "::ffff:127.0.0.1", ""},
    };
    const std::string exe = ownExecutable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listenOn + " <- " + c.connectTo + " " + c.clientAddress);
        asio::io_context io;
        const asio::ip::tcp::endpoint listenAt(make_address(c.listenOn), 0);
        asio::ip::tcp::acceptor acceptor(io);
        boost::system::error_code ec;
        acceptor.open(listenAt.protocol());
        if (listenAt.address().is_v6())
            acceptor.set_option(asio::ip::v6_only(false));
        acceptor.bind(listenAt, ec);
        if (ec) {
            std::cerr << "no " << c.listenOn << " here (" << ec.message() << "), case skipped\n";
            continue;
        }
        acceptor.listen();

        const asio::ip::tcp::endpoint target(make_address(c.connectTo), acceptor.local_endpoint().port());
        asio::ip::tcp::socket client(io);
        client.open(target.protocol());
        if (target.address().is_v6())
            client.set_option(asio::ip::v6_only(false));
        if (!c.clientAddress.empty())
            client.bind({make_address(c.clientAddress), 0});
        client.connect(target);
        asio::ip::tcp::socket accepted = acceptor.accept();

        // Both ways of finding the socket name the client's socket itself.
        struct stat clientSocket {};
        ASSERT_EQ(fstat(client.native_handle(), &clientSocket), 0);
        const auto fromTables = findSocketInTables(accepted.remote_endpoint(), accepted.local_endpoint());
        ASSERT_TRUE(fromTables);
        EXPECT_EQ(fromTables->inode, clientSocket.st_ino);
        EXPECT_EQ(fromTables->uid, geteuid());
        bool unavailable = false;
        const auto fromDiag = findSocketByDiag(accepted.remote_endpoint(), accepted.local_endpoint(), &unavailable);
        if (unavailable) {
            std::cerr << "no socket diagnostics in this kernel\n";
        } else {
            ASSERT_TRUE(fromDiag);
            EXPECT_EQ(fromDiag->inode, clientSocket.st_ino);
            EXPECT_EQ(fromDiag->uid, geteuid());
        }

        const auto owner = findConnectionOwner(accepted.remote_endpoint(), accepted.local_endpoint());
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->pid, getpid());
        EXPECT_EQ(owner->path, exe);
        EXPECT_EQ(owner->name, fs::path(exe).filename().string());
        EXPECT_NE(owner->rootPid, getpid());
    }
}

// The client a child of ours in our session runs (a web engine's renderer)
// is ours; one in a session of its own (a terminal Vardun launched) is an
// application of its own, rooted at that child.
class ChildClientTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChildClientTest, FindsAChildProcessThatConnected)
{
    const bool ownSession = GetParam();
    const fs::path curl = "/usr/bin/curl";
    if (const auto missing = vardun::testing::notInstalled({curl.string()}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {make_address("127.0.0.1"), 0});
    const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
    // curl runs under a shell, so its root lies more than one parent up. The
    // second URL makes a second connection once the first one is closed.
    Child shell({"/bin/sh", "-c", "\"$0\" -s -o /dev/null --max-time 30 \"$1\" \"$1\"; exit 0", curl.string(), url},
                ownSession);
    ASSERT_GT(shell.pid(), 0);

    std::optional<int32_t> firstPid;
    for (int connection = 0; connection < 2; ++connection) {
        std::optional<asio::ip::tcp::socket> accepted;
        acceptor.async_accept([&](boost::system::error_code ec, asio::ip::tcp::socket socket) {
            ASSERT_FALSE(ec) << ec.message();
            accepted = std::move(socket);
        });
        io.restart();
        io.run_for(std::chrono::seconds(30));
        ASSERT_TRUE(accepted) << "curl did not connect";

        const auto owner = findConnectionOwner(accepted->remote_endpoint(), accepted->local_endpoint());
        ASSERT_TRUE(owner);
        EXPECT_NE(owner->pid, getpid());
        EXPECT_NE(owner->pid, shell.pid());
        EXPECT_EQ(owner->name, "curl");
        EXPECT_EQ(owner->path, fs::canonical(curl).string());
        if (ownSession) {
            EXPECT_EQ(owner->rootPid, shell.pid());
            EXPECT_EQ(owner->rootPath, fs::canonical("/bin/sh").string());
        } else {
            expectSameRootAsOurChildren(*owner);
        }
        if (firstPid) {
            EXPECT_EQ(owner->pid, *firstPid); // the same process, found again
        }
        firstPid = owner->pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ChildClientTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "LaunchedInASessionOfItsOwn" : "InOurSession";
});

TEST(ClientProcess, AnOwnerThatExecutedAnotherProgramIsDescribedAnew)
{
    // A connection's owner is looked up again while it is a recent one; in
    // between, the same process (same pid, same socket) replaced its program.
    const fs::path sleep = fs::canonical("/bin/sleep");
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {make_address("127.0.0.1"), 0});
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0); // no CLOEXEC: the program after exec keeps it
    ASSERT_GE(fd, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(acceptor.local_endpoint().port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    asio::ip::tcp::socket accepted = acceptor.accept();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        (void)!::read(go[0], &byte, 1);
        ::execl(sleep.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fd); // the child holds the socket alone
    ::close(go[0]);

    const auto before = findConnectionOwner(accepted.remote_endpoint(), accepted.local_endpoint());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    const std::string exeLink = "/proc/" + std::to_string(child) + "/exe";
    for (int i = 0; i < 2000; ++i) {
        std::error_code ec;
        if (fs::read_symlink(exeLink, ec) == sleep)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto after = findConnectionOwner(accepted.remote_endpoint(), accepted.local_endpoint());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(before);
    EXPECT_EQ(before->pid, child);
    EXPECT_EQ(before->path, ownExecutable());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pid, child);
    EXPECT_EQ(after->path, sleep.string());
    EXPECT_EQ(after->name, "sleep");
}

// Loopback connections, each owner looked up from its accepted side.
struct LoopbackPairs {
    struct Pair {
        asio::ip::tcp::socket client;
        asio::ip::tcp::socket accepted;
    };
    Pair connect()
    {
        asio::ip::tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        return Pair {std::move(client), acceptor.accept()};
    }
    static int ownerOf(const Pair& pair)
    {
        const auto owner = findConnectionOwner(pair.accepted.remote_endpoint(), pair.accepted.local_endpoint());
        return owner ? owner->pid : -1;
    }

    // A child holding copies of every descriptor of ours until released.
    struct Holder {
        pid_t pid = -1;
        int release = -1;
        ~Holder()
        {
            ::close(release);
            if (pid > 0)
                ::waitpid(pid, nullptr, 0);
        }
    };
    static void forkHolder(Holder& holder)
    {
        int toChild[2];
        ASSERT_EQ(::pipe(toChild), 0);
        holder.pid = ::fork();
        ASSERT_GE(holder.pid, 0);
        if (holder.pid == 0) {
            ::close(toChild[1]);
            char byte;
            (void)!::read(toChild[0], &byte, 1);
            ::_exit(0);
        }
        ::close(toChild[0]);
        holder.release = toChild[1];
    }

    asio::io_context io;
    asio::ip::tcp::acceptor acceptor {io, {make_address("127.0.0.1"), 0}};
};

// Lookups remember where they saw each socket; a socket that moved since
// (its descriptor closed here and taken by another socket, the socket kept
// by a child) must be found where it is now, not where it was seen.
TEST(ClientProcess, ConnectionsAreFoundWhereTheyAreNowAfterAnEarlierLookup)
{
    LoopbackPairs loopback;
    using Pair = LoopbackPairs::Pair;
    const auto connect = [&] { return loopback.connect(); };
    const auto ownerOf = &LoopbackPairs::ownerOf;
    std::vector<Pair> pairs;
    for (int i = 0; i < 64; ++i)
        pairs.push_back(connect());
    for (const auto& pair : pairs)
        ASSERT_EQ(ownerOf(pair), getpid());

    LoopbackPairs::Holder holder;
    ASSERT_NO_FATAL_FAILURE(LoopbackPairs::forkHolder(holder));
    const pid_t child = holder.pid;
    // Ours closed: the first one is the child's only, and its descriptor
    // number now names a new connection of ours.
    Pair replacement = connect();
    const int movedFd = pairs[0].client.release();
    ASSERT_EQ(::dup2(replacement.client.native_handle(), movedFd), movedFd);

    EXPECT_EQ(ownerOf(pairs[0]), child);
    EXPECT_EQ(ownerOf(replacement), getpid());
    EXPECT_EQ(ownerOf(pairs[1]), getpid()) << "held by both: still ours";

    ::close(movedFd);
}

// A client that closes its oldest connection and opens the next one gives
// the new one the old one's descriptor number; a copy of the old one held
// on in another process must still be that process's, whichever number
// either has.
TEST(ClientProcess, ConnectionsThatTakeTheNumbersOfClosedOnesAreTold)
{
    LoopbackPairs loopback;
    using Pair = LoopbackPairs::Pair;
    const auto connect = [&] { return loopback.connect(); };
    const auto ownerOf = &LoopbackPairs::ownerOf;
    std::deque<Pair> open;
    for (int i = 0; i < 16; ++i) {
        open.push_back(connect());
        ASSERT_EQ(ownerOf(open.back()), getpid());
    }

    LoopbackPairs::Holder holder;
    ASSERT_NO_FATAL_FAILURE(LoopbackPairs::forkHolder(holder));
    const pid_t child = holder.pid;

    // Three rounds of all sixteen, oldest first: each new connection takes
    // the number just freed (the lowest free one), while the child still
    // holds the closed one.
    std::vector<Pair> closedHere;
    for (int i = 0; i < 48; ++i) {
        closedHere.push_back(std::move(open.front()));
        open.pop_front();
        closedHere.back().client.close();
        open.push_back(connect());
        EXPECT_EQ(ownerOf(open.back()), getpid()) << "new connection " << i;
    }
    // The first sixteen closed here are held by the child alone.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ownerOf(closedHere[static_cast<size_t>(i)]), child) << "closed connection " << i;
    for (const Pair& pair : open)
        EXPECT_EQ(ownerOf(pair), getpid());
}

TEST(ClientProcess, AConnectionNobodyHereHoldsHasNoOwner)
{
    using Endpoint = asio::ip::tcp::endpoint;
    asio::io_context io;
    // A listener on the client's port is not the client's socket.
    asio::ip::tcp::acceptor listener(io, {make_address("127.0.0.1"), 0});
    const uint16_t listening = listener.local_endpoint().port();
    const std::vector<std::pair<Endpoint, Endpoint>> cases = {
        {Endpoint(make_address("127.0.0.1"), 1), Endpoint(make_address("127.0.0.1"), 2)},
        {Endpoint(make_address("192.0.2.1"), 5555), Endpoint(make_address("127.0.0.1"), 8080)},
        {Endpoint(make_address("::1"), 1), Endpoint(make_address("::1"), 2)},
        {Endpoint(make_address("127.0.0.1"), listening), Endpoint(make_address("127.0.0.1"), 2)},
        {Endpoint(make_address("127.0.0.1"), 1), Endpoint(make_address("::1"), 2)},
    };
    for (const auto& [client, server] : cases) {
        EXPECT_FALSE(findConnectionOwner(client, server)) << client << " " << server;
        bool unavailable = false;
        EXPECT_FALSE(findSocketByDiag(client, server, &unavailable)) << client << " " << server;
        EXPECT_FALSE(findSocketInTables(client, server)) << client << " " << server;
    }
}

// Lookups run off the caller's thread, in the order asked; each calls its
// hook once its answer is in, and the flows of a connection share the answer.
TEST(ClientProcess, OwnersAreFoundOnTheLookupThreadAndSharedByTheFlows)
{
    using Endpoint = asio::ip::tcp::endpoint;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted = acceptor.accept();

    std::mutex mutex;
    std::vector<std::string> done;
    const std::thread::id caller = std::this_thread::get_id();
    auto hook = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            EXPECT_NE(std::this_thread::get_id(), caller);
            done.push_back(name);
        };
    };
    auto held = findConnectionOwnerLater(accepted.remote_endpoint(), accepted.local_endpoint(), hook("held"));
    auto nobody = findConnectionOwnerLater(Endpoint(make_address("127.0.0.1"), 1),
                                           Endpoint(make_address("127.0.0.1"), 2), hook("nobody"));
    ASSERT_EQ(nobody.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(nobody.get());
    ASSERT_TRUE(held.get());
    EXPECT_EQ(held.get()->pid, getpid());
    // The hook runs after the answer is set: wait for the second one.
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (done.size() == 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(done, (std::vector<std::string> {"held", "nobody"}));
    }

    flow::ClientInfo info;
    info.sourceIp = "127.0.0.1";
    const auto shared = std::make_shared<const flow::SharedClient>(info, held);
    const flow::Flow first(shared);
    const flow::Flow second(shared);
    EXPECT_EQ(first.client().pid, getpid());
    EXPECT_EQ(&first.client(), &second.client());
    EXPECT_EQ(second.record().client.processPath.value_or(""), ownExecutable());
    EXPECT_EQ(second.client().sourceIp, "127.0.0.1");
    // Nothing pending: the record is the info as given.
    EXPECT_EQ(flow::Flow(info).client().pid, -1);
}

TEST(ClientProcess, ReadersOfAClientWaitingForItsOwnerAllSeeTheOwner)
{
    // Several threads read a connection's client before its lookup has
    // answered; a client without a lookup reads as given at once.
    std::promise<std::optional<ProcessInfo>> answer;
    flow::ClientInfo info;
    info.sourceIp = "127.0.0.1";
    const flow::SharedClient client(info, answer.get_future().share());
    std::vector<const flow::ClientInfo*> seen(4, nullptr);
    std::vector<int32_t> pids(4, 0);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] {
            seen[t] = &client.get();
            pids[t] = seen[t]->pid;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer.set_value(ProcessInfo {4242, "reader", "/usr/bin/reader", 1, "init", "/sbin/init"});
    for (auto& reader : readers)
        reader.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], &client.get());
        EXPECT_EQ(pids[t], 4242);
    }
    EXPECT_EQ(client.get().processPath.value_or(""), "/usr/bin/reader");
    EXPECT_EQ(client.get().rootProcessName.value_or(""), "init");

    const flow::SharedClient unowned(info);
    EXPECT_EQ(unowned.get().pid, -1);
    EXPECT_EQ(unowned.get().sourceIp, "127.0.0.1");
}

TEST(ClientProcess, NamesADeletedExecutableByItsFileName)
{
    // Longer than the 15 characters the kernel keeps as the command name.
    const fs::path dir = fs::temp_directory_path() / ("vardun-proc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "vardun-deleted-executable-test";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all);
    Child sleeper({program.string(), "30"});
    fs::remove_all(dir);
    if (sleeper.pid() <= 0)
        VARDUN_SKIP_BY_DESIGN() << "cannot run programs from " << dir;

    const ProcessInfo info = describeProcess(sleeper.pid());
    EXPECT_EQ(info.pid, sleeper.pid());
    EXPECT_EQ(info.name, "vardun-deleted-executable-test");
    EXPECT_EQ(info.path, program.string());
    expectSameRootAsOurChildren(info);
}

TEST(ClientProcess, DescribesProcessesWithoutARoot)
{
    const ProcessInfo init = describeProcess(1);
    EXPECT_EQ(init.pid, 1);
    EXPECT_FALSE(init.name.empty());
    EXPECT_EQ(init.rootPid, -1);

    const ProcessInfo gone = describeProcess(0x3fffffff); // above any pid_max
    EXPECT_EQ(gone.name, "");
    EXPECT_EQ(gone.path, "");
    EXPECT_EQ(gone.rootPid, -1);
    EXPECT_EQ(gone.rootName, "");
}

TEST(ClientProcess, ParsesSocketTableLines)
{
    if constexpr (std::endian::native != std::endian::little)
        VARDUN_SKIP_BY_DESIGN() << "the lines below are written as a little-endian kernel prints them";
    const std::string tail =
        " 01 00000000:00000000 00:00000000 00000000  1000        0 123456 1 0000000000000000 20 4 30 10 -1";
    struct Case {
        std::string line;
        std::string local; // "ip:port" as asio writes it
        std::string remote;
        uint32_t uid;
        uint64_t inode;
    };
    const std::vector<Case> cases = {
        {"   0: 0100007F:1F90 0100007F:D431" + tail, "127.0.0.1:8080", "127.0.0.1:54321", 1000, 123456},
        {"  12: 1401A8C0:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 99 1 0 100 0 0 10 0",
         "192.168.1.20:80", "0.0.0.0:0", 0, 99},
        {"   1: 00000000000000000000000001000000:1F90 00000000000000000000000001000000:D431" + tail, "[::1]:8080",
         "[::1]:54321", 1000, 123456},
        {"   1: B80D0120000000000000000001000000:0001 0000000000000000FFFF00000100007F:FFFF" + tail, "[2001:db8::1]:1",
         "[::ffff:127.0.0.1]:65535", 1000, 123456},
    };
    auto text = [](const asio::ip::tcp::endpoint& endpoint) {
        std::ostringstream out;
        out << endpoint;
        return out.str();
    };
    for (const auto& c : cases) {
        const auto parsed = parseSocketLine(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(text(parsed->local), c.local) << c.line;
        EXPECT_EQ(text(parsed->remote), c.remote) << c.line;
        EXPECT_EQ(parsed->uid, c.uid) << c.line;
        EXPECT_EQ(parsed->inode, c.inode) << c.line;
    }

    const std::vector<std::string> notSocketLines = {
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
        "",
        "   0: 0100007F:1F90 0100007F:D431 01",                                               // cut short
        "   0: 0100007:1F90 0100007F:D431" + tail,                                            // seven digits
        "   0: 0100007G:1F90 0100007F:D431" + tail,                                           // not hex
        "   0: 0100007F:11F90 0100007F:D431" + tail,                                          // port of five digits
        "   0: 0100007F 0100007F:D431" + tail,                                                // no port
        "   0: 0100007F:1F90 00000000000000000000000001000000:D431" + tail,                   // two families
        "   0 0100007F:1F90 0100007F:D431" + tail,                                            // no slot number
        "   0: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000 -1 0 5", // negative uid
    };
    for (const auto& line : notSocketLines)
        EXPECT_FALSE(parseSocketLine(line)) << line;
}

} // namespace
} // namespace ostra::proc
