// A TCP relay for the proxy benchmarks: a load that cannot use a proxy (h2load)
// connects here, and each accepted connection is passed on to the target,
// either straight or through a forward proxy's CONNECT tunnel; the bytes
// then go both ways untouched. One thread and epoll, so that the relay costs
// the load's cores as little as it can: no process or thread per connection.
//
//   vardun_relay --to HOST:PORT [--proxy HOST:PORT]
//
// Listens on a free loopback port and prints "port N" once listening. The
// tunnel's set-up (connect, CONNECT, the proxy's answer) blocks the loop for
// its few round trips on loopback: the loads open their connections first.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

struct Endpoint {
    std::string host;
    uint16_t port = 0;
};

Endpoint parseEndpoint(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return {};
    const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535)
        return {};
    return {text.substr(0, colon), static_cast<uint16_t>(port)};
}

int connectTo(const Endpoint& endpoint)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    if (inet_pton(AF_INET, endpoint.host.c_str(), &address.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens the tunnel; bytes the proxy sent after its answer's head are left in
// `early` for the client.
int openTunnel(const Endpoint& proxy, const Endpoint& target, std::string& early)
{
    const int fd = connectTo(proxy);
    if (fd < 0)
        return -1;
    const std::string authority = target.host + ":" + std::to_string(target.port);
    const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    std::string answer;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    if (sendAll(fd, request.data(), request.size())) {
        while (headEnd == std::string::npos && answer.size() < 65536) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(n));
            headEnd = answer.find("\r\n\r\n");
        }
    }
    // "HTTP/1.x 2xx": anything else is a refusal.
    if (headEnd == std::string::npos || answer.size() < 12 || answer.compare(0, 7, "HTTP/1.") != 0
        || answer[9] != '2') {
        std::fprintf(stderr, "vardun_relay: the proxy refused the tunnel: %.80s\n", answer.c_str());
        close(fd);
        return -1;
    }
    early = answer.substr(headEnd + 4);
    // The server's first bytes go into a pipe buffer of kBufferBytes.
    if (early.size() > 64 * 1024) {
        std::fprintf(stderr, "vardun_relay: more bytes after the tunnel's answer than a buffer holds\n");
        close(fd);
        return -1;
    }
    return fd;
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

constexpr size_t kBufferBytes = 64 * 1024;

struct Side;

// One direction: what was read from `from` and is not yet written to `to`.
struct Pipe {
    Side* from = nullptr;
    Side* to = nullptr;
    std::unique_ptr<char[]> data = std::make_unique<char[]>(kBufferBytes);
    size_t begin = 0;
    size_t end = 0;
    bool readEnded = false; // `from` sent its FIN (or failed)
    bool shutDown = false;  // passed on to `to`
};

struct Side {
    int fd = -1;
    Pipe* incoming = nullptr; // read from this side
    Pipe* outgoing = nullptr; // written to this side
    uint32_t events = 0;
};

struct Pair {
    Side client;
    Side server;
    Pipe up;   // client to server
    Pipe down; // server to client
    bool failed = false;
};

int epollFd = -1;
std::unordered_map<int, Pair*> pairs; // by either side's descriptor

void watch(Side& side)
{
    uint32_t wanted = 0;
    // Read while there is room: a full buffer holds the sender back.
    if (!side.incoming->readEnded && side.incoming->end < kBufferBytes)
        wanted |= EPOLLIN;
    if (side.outgoing->begin < side.outgoing->end)
        wanted |= EPOLLOUT;
    if (wanted == side.events)
        return;
    epoll_event event {};
    event.events = wanted;
    event.data.fd = side.fd;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, side.fd, &event);
    side.events = wanted;
}

// Writes what the pipe holds; passes the end on once all is written.
void flush(Pair& pair, Pipe& pipe)
{
    while (pipe.begin < pipe.end) {
        const ssize_t n = send(pipe.to->fd, pipe.data.get() + pipe.begin, pipe.end - pipe.begin, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            pair.failed = true;
            return;
        }
        pipe.begin += static_cast<size_t>(n);
    }
    pipe.begin = pipe.end = 0;
    if (pipe.readEnded && !pipe.shutDown) {
        shutdown(pipe.to->fd, SHUT_WR);
        pipe.shutDown = true;
    }
}

void fill(Pair& pair, Pipe& pipe)
{
    while (!pipe.readEnded && pipe.end < kBufferBytes) {
        const ssize_t n = recv(pipe.from->fd, pipe.data.get() + pipe.end, kBufferBytes - pipe.end, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0) {
            pair.failed = true;
            return;
        }
        if (n == 0) {
            pipe.readEnded = true;
            return;
        }
        pipe.end += static_cast<size_t>(n);
        // Written at once: the peer is waiting for it, and a later read
        // would only add latency.
        flush(pair, pipe);
        if (pair.failed)
            return;
    }
    if (pipe.readEnded)
        flush(pair, pipe); // the end passes on once what came before it has
}

void closePair(Pair* pair)
{
    for (Side* side : {&pair->client, &pair->server}) {
        pairs.erase(side->fd);
        epoll_ctl(epollFd, EPOLL_CTL_DEL, side->fd, nullptr);
        close(side->fd);
    }
    delete pair;
}

void addPair(int clientFd, int serverFd, const std::string& early)
{
    auto* pair = new Pair;
    pair->client.fd = clientFd;
    pair->server.fd = serverFd;
    pair->up = Pipe {&pair->client, &pair->server};
    pair->down = Pipe {&pair->server, &pair->client};
    pair->client.incoming = &pair->up;
    pair->client.outgoing = &pair->down;
    pair->server.incoming = &pair->down;
    pair->server.outgoing = &pair->up;
    std::memcpy(pair->down.data.get(), early.data(), early.size());
    pair->down.end = early.size();
    for (Side* side : {&pair->client, &pair->server}) {
        setNonBlocking(side->fd);
        epoll_event event {};
        event.events = 0;
        event.data.fd = side->fd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, side->fd, &event);
        pairs[side->fd] = pair;
    }
    flush(*pair, pair->down);
    watch(pair->client);
    watch(pair->server);
}

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "vardun_relay: %s\nusage: vardun_relay --to HOST:PORT [--proxy HOST:PORT]\n", problem);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    Endpoint target;
    Endpoint proxy;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--to")
            target = parseEndpoint(argv[i + 1]);
        else if (option == "--proxy")
            proxy = parseEndpoint(argv[i + 1]);
        else
            usage("unknown option");
    }
    if (argc % 2 == 0)
        usage("every option takes a value");
    if (target.port == 0)
        usage("--to needs HOST:PORT (an IPv4 address)");
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener, 1024) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("vardun_relay: listen");
        return 1;
    }
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event listenEvent {};
    listenEvent.events = EPOLLIN;
    listenEvent.data.fd = listener;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, listener, &listenEvent);
    std::printf("port %u\n", ntohs(address.sin_port));
    std::fflush(stdout);

    epoll_event events[256];
    for (;;) {
        const int count = epoll_wait(epollFd, events, 256, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            std::perror("vardun_relay: epoll_wait");
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                std::string early;
                const int server = proxy.port ? openTunnel(proxy, target, early) : connectTo(target);
                if (server < 0) {
                    close(client);
                    continue;
                }
                addPair(client, server, early);
                continue;
            }
            const auto found = pairs.find(fd);
            if (found == pairs.end())
                continue; // its pair closed earlier in this batch
            Pair* pair = found->second;
            Side& side = fd == pair->client.fd ? pair->client : pair->server;
            if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
                flush(*pair, *side.outgoing);
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                fill(*pair, *side.incoming);
            const bool done = pair->up.shutDown && pair->down.shutDown;
            if (pair->failed || done) {
                closePair(pair);
                continue;
            }
            watch(pair->client);
            watch(pair->server);
        }
    }
}
