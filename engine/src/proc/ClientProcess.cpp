#include "proc/ClientProcess.h"
#include "text/Trim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostra::proc {

namespace {

namespace ip = boost::asio::ip;

// The root walk stops after this many parents, whatever the chain holds.
constexpr int kMaxRootSteps = 64;
// Processes that owned recent connections, checked before the full scan: a
// browser or a tool makes many connections in a row.
constexpr size_t kRecentOwners = 8;
// A recent owner's description is used again for this long; after that its
// parents are walked again (a parent that exited leaves a new root).
constexpr auto kDescriptionLife = std::chrono::seconds(1);
// The kernel's TCP_LISTEN state.
constexpr uint8_t kTcpListen = 10;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class Directory {
public:
    explicit Directory(const char* path) : dir_(::opendir(path)) {}
    explicit Directory(DIR* dir) : dir_(dir) {}
    ~Directory()
    {
        if (dir_)
            ::closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// A recent owner: its /proc directory held open, so that a socket found
// through it is held by that very process and not by a later one given the
// same pid; what it was described as, and when.
struct RecentOwner {
    int32_t pid = -1;
    std::shared_ptr<FileDescriptor> directory;
    ProcessInfo info;
    std::optional<std::string> exeLink; // /proc/<pid>/exe when described
    std::chrono::steady_clock::time_point describedAt;
};

struct RecentOwners {
    std::mutex mutex;
    std::vector<RecentOwner> owners; // most recent first
};

RecentOwners& recentOwners()
{
    static auto* owners = new RecentOwners(); // never destroyed: workers may look up during exit
    return *owners;
}

// The whole of a /proc file (their size reads as 0, so read until the end).
std::optional<std::string> readProcFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string out;
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
}

std::optional<std::string> readLink(const std::string& path)
{
    std::array<char, 4096> buffer;
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) == buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string procPath(int32_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<int32_t> parsePid(std::string_view text)
{
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// The parent pid and the session from /proc/<pid>/stat: "pid (comm) state
// ppid pgrp session ...", where comm may hold spaces and parentheses, so
// fields count from the last ')'.
struct StatIds {
    int32_t parent = -1;
    int32_t session = -1;
};

std::optional<StatIds> statIdsOf(int32_t pid)
{
    const auto stat = readProcFile(procPath(pid, "stat"));
    if (!stat)
        return std::nullopt;
    const size_t close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    // " S 1234 ..."
    const size_t stateAt = rest.find_first_not_of(' ');
    if (stateAt == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(stateAt + 1);
    int32_t ids[3] = {-1, -1, -1}; // ppid, pgrp, session
    for (int32_t& id : ids) {
        const size_t at = rest.find_first_not_of(' ');
        if (at == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(at);
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        if (ec != std::errc() || id < 0)
            return std::nullopt;
        rest = rest.substr(static_cast<size_t>(end - rest.data()));
    }
    return StatIds {ids[0], ids[2]};
}

std::optional<int32_t> parentOf(int32_t pid)
{
    if (const auto ids = statIdsOf(pid))
        return ids->parent;
    return std::nullopt;
}

// A program this process started in a session of its own (what Vardun
// launches: a terminal, an application, a browser) is an application of its
// own, not part of this one; its helpers in our session (a web engine's
// renderers) stay ours.
bool isLaunchedByUs(int32_t pid, int32_t parent)
{
    static const int32_t self = static_cast<int32_t>(::getpid());
    if (parent != self)
        return false;
    static const int32_t ourSession = static_cast<int32_t>(::getsid(0));
    const auto ids = statIdsOf(pid);
    return ids && ids->parent == self && ids->session != ourSession;
}

std::string executablePath(int32_t pid)
{
    auto target = readLink(procPath(pid, "exe")).value_or(std::string());
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
        target.resize(target.size() - kDeleted.size());
    return target;
}

std::string commandName(int32_t pid)
{
    auto comm = readProcFile(procPath(pid, "comm")).value_or(std::string());
    comm.resize(trimRight(comm, "\n").size());
    return comm;
}

void describeInto(int32_t pid, int32_t& outPid, std::string& name, std::string& path)
{
    outPid = pid;
    path = executablePath(pid);
    if (!path.empty())
        name = path.substr(path.rfind('/') + 1);
    if (name.empty())
        name = commandName(pid);
}

bool isUserManager(int32_t pid)
{
    const std::string path = executablePath(pid);
    if (!path.empty())
        return path.substr(path.rfind('/') + 1) == "systemd";
    return commandName(pid) == "systemd";
}

ip::address unmapped(const ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

bool sameEndpoint(const tcp::endpoint& a, const tcp::endpoint& b)
{
    return a.port() == b.port() && unmapped(a.address()) == unmapped(b.address());
}

std::optional<uint32_t> parseHexWord(std::string_view text)
{
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "0100007F:1F90" or 32 hex digits, ":" and the port.
std::optional<tcp::endpoint> parseHexEndpoint(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.size() - colon - 1 > 4 || text.size() == colon + 1)
        return std::nullopt;
    const auto port = parseHexWord(text.substr(colon + 1));
    const std::string_view hex = text.substr(0, colon);
    if (!port || (hex.size() != 8 && hex.size() != 32))
        return std::nullopt;
    // Each word was printed from the address's bytes read as a host-order
    // integer; copying the integer back gives the bytes in network order.
    std::array<uint8_t, 16> bytes {};
    for (size_t word = 0; word < hex.size() / 8; ++word) {
        const auto value = parseHexWord(hex.substr(word * 8, 8));
        if (!value)
            return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    const auto portNumber = static_cast<uint16_t>(*port);
    if (hex.size() == 8)
        return tcp::endpoint(ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}), portNumber);
    return tcp::endpoint(ip::address_v6(bytes), portNumber);
}

template <class T>
std::optional<T> parseDecimal(std::string_view text)
{
    T value {};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void copyAddress(const ip::address& address, uint32_t (&out)[4])
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    }
}

tcp::endpoint endpointOf(uint8_t family, const uint32_t (&address)[4], uint16_t networkPort)
{
    const uint16_t port = ntohs(networkPort);
    if (family == AF_INET) {
        ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), address, bytes.size());
        return {ip::address_v4(bytes), port};
    }
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), address, bytes.size());
    return {ip::address_v6(bytes), port};
}

} // namespace

std::optional<SocketId> findSocketByDiag(const tcp::endpoint& client, const tcp::endpoint& server, bool* unavailable)
{
    *unavailable = true;
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return std::nullopt;

    // One exact lookup by address pair (no dump): the kernel finds the socket
    // in its hash table, whatever the number of sockets.
    const ip::address clientAddress = unmapped(client.address());
    const ip::address serverAddress = unmapped(server.address());
    if (clientAddress.is_v4() != serverAddress.is_v4())
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = clientAddress.is_v4() ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The client's socket: its local end is the client, its remote end us.
    message.request.id.idiag_sport = htons(client.port());
    message.request.id.idiag_dport = htons(server.port());
    copyAddress(clientAddress, message.request.id.idiag_src);
    copyAddress(serverAddress, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    // The kernel answers while handling the request: the reply is queued
    // by now, and a missing one means no answer is coming.
    alignas(nlmsghdr) std::array<char, 8192> buffer;
    ssize_t received = ::recv(fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received <= 0)
        return std::nullopt;
    auto length = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT)
                *unavailable = false; // answered: no such socket
            return std::nullopt;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        *unavailable = false;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The lookup falls back to a listener on the client's port; only
        // the connection itself counts. A closing one (no inode) has no owner.
        const bool sameConnection =
            sameEndpoint(endpointOf(found->idiag_family, found->id.idiag_src, found->id.idiag_sport), client)
            && sameEndpoint(endpointOf(found->idiag_family, found->id.idiag_dst, found->id.idiag_dport), server);
        if (!sameConnection || found->idiag_state == kTcpListen || found->idiag_inode == 0)
            return std::nullopt;
        return SocketId {found->idiag_uid, found->idiag_inode};
    }
    return std::nullopt;
}

std::optional<SocketId> findSocketInTables(const tcp::endpoint& client, const tcp::endpoint& server)
{
    const ip::address clientAddress = unmapped(client.address());
    // An IPv4 client may hold an IPv6 socket (listed in tcp6 as ::ffff:a.b.c.d).
    std::vector<const char*> tables;
    if (clientAddress.is_v4())
        tables.push_back("/proc/net/tcp");
    tables.push_back("/proc/net/tcp6");
    for (const char* table : tables) {
        const auto text = readProcFile(table);
        if (!text)
            continue;
        std::string_view rest(*text);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const auto socket = parseSocketLine(line);
            // A socket without inode (0) is closing and has no owner left.
            if (socket && socket->inode != 0 && sameEndpoint(socket->local, client)
                && sameEndpoint(socket->remote, server))
                return SocketId {socket->uid, socket->inode};
        }
    }
    return std::nullopt;
}

namespace {

// Where the scans of processes' descriptors saw each socket. A process
// holding many connections (a load tool, a browser) then has each of them
// placed by one readlink instead of a scan of all its descriptors, which
// made every new connection of a client holding 10,000 wait for a scan of
// 10,000 links. A descriptor closed or reused since no longer links to the
// socket, and the search goes on as if nothing was seen.
constexpr size_t kMaxSeenSockets = 32768;

struct SeenSocket {
    int32_t pid;
    int fd;
};

struct SeenSockets {
    std::mutex mutex;
    std::unordered_map<uint64_t, SeenSocket> byInode;
};

SeenSockets& seenSockets()
{
    static auto* seen = new SeenSockets(); // never destroyed, as recentOwners()
    return *seen;
}

std::optional<uint64_t> socketInode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    return parseDecimal<uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
}

void rememberSockets(int32_t pid, const std::vector<std::pair<uint64_t, int>>& sockets)
{
    auto& seen = seenSockets();
    std::lock_guard lock(seen.mutex);
    if (seen.byInode.size() + sockets.size() > kMaxSeenSockets)
        seen.byInode.clear();
    // A socket two processes hold stays with the one seen first.
    for (const auto& [inode, fd] : sockets) {
        if (seen.byInode.size() < kMaxSeenSockets)
            seen.byInode.try_emplace(inode, SeenSocket {pid, fd});
    }
}

std::optional<SeenSocket> seenAt(uint64_t inode)
{
    auto& seen = seenSockets();
    std::lock_guard lock(seen.mutex);
    const auto it = seen.byInode.find(inode);
    if (it == seen.byInode.end())
        return std::nullopt;
    return it->second;
}

void forgetSeen(uint64_t inode)
{
    auto& seen = seenSockets();
    std::lock_guard lock(seen.mutex);
    seen.byInode.erase(inode); // moved: the scan that finds it now says where
}

// Whether descriptor `fd` of the process whose /proc directory is
// `directory` is the socket.
bool linksTo(int directory, int fd, std::string_view link)
{
    const std::string path = "fd/" + std::to_string(fd);
    std::array<char, 64> buffer;
    const ssize_t n = ::readlinkat(directory, path.c_str(), buffer.data(), buffer.size());
    return n > 0 && std::string_view(buffer.data(), static_cast<size_t>(n)) == link;
}

// Whether the process `pid`, whose /proc directory is `directory`, holds the
// socket. Every descriptor is read: the other sockets it holds are
// remembered for the next lookups. `alive`, when given, tells whether its
// descriptors could be read at all (not when it has exited).
bool holdsSocket(int32_t pid, int directory, std::string_view link, bool* alive = nullptr)
{
    const int fds = ::openat(directory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (alive)
        *alive = fds >= 0;
    if (fds < 0)
        return false;
    DIR* dir = ::fdopendir(fds);
    if (!dir) {
        ::close(fds);
        return false;
    }
    Directory owned(dir);
    std::array<char, 64> buffer;
    std::vector<std::pair<uint64_t, int>> sockets;
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(fds, entry->d_name, buffer.data(), buffer.size());
        if (n <= 0)
            continue;
        const std::string_view target(buffer.data(), static_cast<size_t>(n));
        if (target == link) {
            holds = true;
            continue;
        }
        const auto inode = socketInode(target);
        const auto fd = parseDecimal<int>(entry->d_name);
        if (inode && fd)
            sockets.emplace_back(*inode, *fd);
    }
    if (!sockets.empty())
        rememberSockets(pid, sockets);
    return holds;
}

std::shared_ptr<FileDescriptor> openProcessDirectory(int32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    auto fd = std::make_shared<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd->get() < 0)
        return nullptr;
    return fd;
}

// The executable as /proc names it now, through the held directory.
std::optional<std::string> executableAt(int directory)
{
    std::array<char, 4096> buffer;
    const ssize_t n = ::readlinkat(directory, "exe", buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) == buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

void rememberOwner(RecentOwner owner)
{
    auto& recent = recentOwners();
    std::lock_guard lock(recent.mutex);
    std::erase_if(recent.owners, [&](const RecentOwner& o) { return o.pid == owner.pid; });
    recent.owners.insert(recent.owners.begin(), std::move(owner));
    if (recent.owners.size() > kRecentOwners)
        recent.owners.resize(kRecentOwners);
}

// The process holding the socket `inode`, described. A recent owner's
// description is used again while it is young and the process still runs
// the same executable (exec keeps the pid and the /proc directory).
std::optional<ProcessInfo> findInodeOwner(uint64_t inode)
{
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::vector<RecentOwner> recent;
    {
        auto& owners = recentOwners();
        std::lock_guard lock(owners.mutex);
        recent = owners.owners;
    }
    const auto describedAgainWhenOld = [](RecentOwner& owner) {
        const bool young = std::chrono::steady_clock::now() - owner.describedAt < kDescriptionLife;
        // The path as /proc gives it: " (deleted)" stays, and a changed file changes it.
        if (!young || owner.info.path.empty() || executableAt(owner.directory->get()) != owner.exeLink) {
            // The link first: an exec between the two then leaves the
            // description newer than the link, and it is made again.
            owner.exeLink = executableAt(owner.directory->get());
            owner.info = describeProcess(owner.pid);
            owner.describedAt = std::chrono::steady_clock::now();
        }
        rememberOwner(owner);
        return owner.info;
    };
    const auto newOwner = [](int32_t pid, std::shared_ptr<FileDescriptor> directory) {
        RecentOwner owner;
        owner.pid = pid;
        owner.exeLink = executableAt(directory->get());
        owner.info = describeProcess(pid);
        owner.describedAt = std::chrono::steady_clock::now();
        owner.directory = std::move(directory);
        rememberOwner(owner);
        return owner.info;
    };
    // Where an earlier scan saw the socket: one readlink, through the
    // process's own directory (held, for a recent owner).
    if (const auto seen = seenAt(inode)) {
        const auto it = std::find_if(recent.begin(), recent.end(),
                                     [&](const RecentOwner& owner) { return owner.pid == seen->pid; });
        if (it != recent.end()) {
            if (linksTo(it->directory->get(), seen->fd, link))
                return describedAgainWhenOld(*it);
        } else if (auto directory = openProcessDirectory(seen->pid);
                   directory && linksTo(directory->get(), seen->fd, link)) {
            return newOwner(seen->pid, std::move(directory));
        }
        forgetSeen(inode);
    }
    // Pids scanned already, their process still the same.
    std::vector<int32_t> scanned;
    for (RecentOwner& owner : recent) {
        bool alive = false;
        if (!holdsSocket(owner.pid, owner.directory->get(), link, &alive)) {
            if (alive)
                scanned.push_back(owner.pid);
            continue;
        }
        return describedAgainWhenOld(owner);
    }
    std::vector<int32_t> pids;
    {
        Directory proc("/proc");
        if (!proc.get())
            return std::nullopt;
        while (const dirent* entry = ::readdir(proc.get())) {
            if (const auto pid = parsePid(entry->d_name))
                pids.push_back(*pid);
        }
    }
    // Newest first: the client has often only just started.
    std::sort(pids.begin(), pids.end(), std::greater<>());
    for (int32_t pid : pids) {
        if (std::find(scanned.begin(), scanned.end(), pid) != scanned.end())
            continue;
        auto directory = openProcessDirectory(pid);
        if (!directory || !holdsSocket(pid, directory->get(), link))
            continue;
        return newOwner(pid, std::move(directory));
    }
    return std::nullopt;
}

} // namespace

std::optional<SocketLine> parseSocketLine(std::string_view line)
{
    std::array<std::string_view, 10> fields;
    size_t count = 0;
    size_t at = 0;
    while (count < fields.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        const size_t end = std::min(line.find(' ', at), line.size());
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    // sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode
    if (count < fields.size() || !fields[0].ends_with(':'))
        return std::nullopt;
    const auto local = parseHexEndpoint(fields[1]);
    const auto remote = parseHexEndpoint(fields[2]);
    const auto uid = parseDecimal<uint32_t>(fields[7]);
    const auto inode = parseDecimal<uint64_t>(fields[9]);
    if (!local || !remote || !uid || !inode || local->address().is_v4() != remote->address().is_v4())
        return std::nullopt;
    return SocketLine {*local, *remote, *uid, *inode};
}

ProcessInfo describeProcess(int32_t pid)
{
    ProcessInfo info;
    describeInto(pid, info.pid, info.name, info.path);

    std::vector<int32_t> seen {pid};
    int32_t root = pid;
    auto parent = parentOf(pid);
    for (int step = 0; step < kMaxRootSteps; ++step) {
        if (!parent || *parent <= 1 || std::find(seen.begin(), seen.end(), *parent) != seen.end())
            break;
        if (isLaunchedByUs(root, *parent))
            break;
        const auto grandparent = parentOf(*parent);
        if (!grandparent || isUserManager(*parent))
            break;
        seen.push_back(*parent);
        root = *parent;
        parent = grandparent;
    }
    if (root != pid)
        describeInto(root, info.rootPid, info.rootName, info.rootPath);
    return info;
}

std::optional<ProcessInfo> findConnectionOwner(const tcp::endpoint& client, const tcp::endpoint& server)
{
    bool unavailable = false;
    auto socket = findSocketByDiag(client, server, &unavailable);
    if (unavailable)
        socket = findSocketInTables(client, server);
    if (!socket)
        return std::nullopt;
    // Another user's /proc/<pid>/fd cannot be read: no need to scan.
    const uid_t self = ::geteuid();
    if (self != 0 && socket->uid != self)
        return std::nullopt;
    return findInodeOwner(socket->inode);
}

} // namespace ostra::proc
