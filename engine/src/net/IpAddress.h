#pragma once

#include <string_view>

namespace ostra {

// Whether the text is an IPv4 address (dotted quad, no leading zeros), an
// IPv6 address (RFC 4291 text forms, no zone), or either followed by "/" and
// a decimal prefix length within the family's bits (0-32, 0-128; no sign, no
// leading zeros). Host bits below the prefix may be set: "192.168.1.7/24"
// names the network it is in. No surrounding white space.
bool isIpAddressOrSubnet(std::string_view text);

} // namespace ostra
