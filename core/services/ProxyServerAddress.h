#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct ifaddrs;

namespace vardun {

// Where the proxy can be reached: host:port texts for the listening port.
// Holds no state; every call reads the machine's interfaces afresh.
class ProxyServerAddress {
public:
    ProxyServerAddress() = delete;

    // No port: empty. Bound to all interfaces: every interface address
    // (interfaceAddresses()); otherwise "127.0.0.1" then "::1". Each host is
    // formatted with formattedAddress().
    static QStringList listeningAddresses(std::optional<uint16_t> port, bool listensOnAllInterfaces);

    // "host:port", with an IPv6 host (one containing ":") in brackets.
    static QString formattedAddress(const QString& host, uint16_t port);

    // The numeric addresses of the machine's interfaces that are up, IPv4
    // and IPv6, without link-local fe80: addresses and without repeats:
    // "127.0.0.1", other IPv4, "::1", other IPv6, each group in the order
    // file names are shown in (case-insensitive, digit runs by value).
    // When the list cannot be read or holds nothing, "127.0.0.1", "::1".
    static QStringList interfaceAddresses();
    // The same over a given list (the system's, or one built by a test).
    static QStringList interfaceAddresses(const struct ifaddrs* list);
};

} // namespace vardun
