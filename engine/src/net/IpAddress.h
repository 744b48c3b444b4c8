#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostra {

// Whether the text is an IPv4 address (dotted quad, no leading zeros), an
// IPv6 address (RFC 4291 text forms, no zone), or either followed by "/" and
// a decimal prefix length within the family's bits (0-32, 0-128; no sign, no
// leading zeros). Host bits below the prefix may be set: "192.168.1.7/24"
// names the network it is in. No surrounding white space.
bool isIpAddressOrSubnet(std::string_view text);

// An address as bytes in network order: the first 4 for IPv4, all 16 for
// IPv6. An IPv4-mapped IPv6 address ("::ffff:a.b.c.d") is made IPv4 by
// `unmapped()`, so each client is compared in one family only.
struct IpBytes {
    bool isV4 = true;
    std::array<uint8_t, 16> bytes {};

    IpBytes unmapped() const;
    bool operator==(const IpBytes&) const = default;
};

// A network: an address with its host bits cleared and a prefix length.
// An IPv6 network inside ::ffff:0:0/96 is held as the IPv4 network it names
// ("::ffff:10.0.0.0/104" is 10.0.0.0/8); a shorter IPv6 prefix such as ::/0
// never covers an IPv4 client.
struct IpNetwork {
    IpBytes base;
    int prefixLength = 0;

    bool contains(const IpBytes& address) const; // compares address.unmapped()
    bool operator==(const IpNetwork&) const = default;
};

// The network an address or subnet text names (a plain address is a /32 or
// /128); nothing for any text that isIpAddressOrSubnet refuses.
std::optional<IpNetwork> parseIpNetwork(std::string_view text);

} // namespace ostra
