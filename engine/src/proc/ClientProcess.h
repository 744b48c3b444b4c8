#pragma once

// Which process on this machine opened a connection to the proxy: the
// socket's inode from the kernel's socket diagnostics (else /proc/net/tcp
// and tcp6), the process holding it from /proc/<pid>/fd, then its
// executable, name and parent chain from /proc/<pid>.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostra::proc {

using tcp = boost::asio::ip::tcp;

// Texts are empty when unknown, ids -1. The root process is the application
// a helper process belongs to (a terminal for a command run in it); none when
// the process is its own root.
struct ProcessInfo {
    int32_t pid = -1;
    std::string name;
    std::string path;
    int32_t rootPid = -1;
    std::string rootName;
    std::string rootPath;
};

// The process on this machine that holds the client end of a TCP connection
// we accepted (client = the peer's endpoint, server = our local end). Nothing
// when not found: a process of another user, one that exited, a client on
// another machine.
std::optional<ProcessInfo> findConnectionOwner(const tcp::endpoint& client, const tcp::endpoint& server);

// Name, path and root process of a pid. Name: the executable's file name
// (" (deleted)" removed, also from the path), else /proc/<pid>/comm. Root:
// walking up the parents, the last ancestor below pid 1, below a systemd
// user manager (an executable named "systemd"), below a parent that cannot
// be read, or a program this process started in a session of its own (what
// Vardun launches is not Vardun); at most 64 steps.
ProcessInfo describeProcess(int32_t pid);

// The owner's uid and the inode of the client's socket of a connection.
struct SocketId {
    uint32_t uid = 0;
    uint64_t inode = 0;
};
// Asks the kernel's socket diagnostics (netlink sock_diag) for the one
// socket. `unavailable` tells apart "no such socket" from "cannot ask" (no
// inet_diag in the kernel, netlink refused).
std::optional<SocketId> findSocketByDiag(const tcp::endpoint& client, const tcp::endpoint& server, bool* unavailable);
// The same from /proc/net/tcp and tcp6: the kernel prints every socket, at a
// cost that grows with its hash tables (about 1 ms per table on a desktop).
std::optional<SocketId> findSocketInTables(const tcp::endpoint& client, const tcp::endpoint& server);

// One socket line of /proc/net/tcp or tcp6 ("sl local rem st ... uid timeout
// inode ..."). Addresses are hexadecimal 32-bit words in the host's byte
// order, ports hexadecimal numbers.
struct SocketLine {
    tcp::endpoint local;
    tcp::endpoint remote;
    uint32_t uid = 0;
    uint64_t inode = 0;
};
// Nothing for the heading line or a malformed one.
std::optional<SocketLine> parseSocketLine(std::string_view line);

} // namespace ostra::proc
