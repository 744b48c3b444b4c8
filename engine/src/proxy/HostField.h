#pragma once

// The Host field a request goes to its server with: the proxy's rule, asked
// both where a request is passed on and where a copy of it (a curl command)
// is to send what the server received.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostra::proxy {

// Host names compare ASCII case-insensitively, without a trailing dot or
// IPv6 brackets; the port defaults by scheme.
bool sameAuthority(std::string_view hostField, std::string_view host, uint16_t port, uint16_t defaultPort);

// The Host in place of the client's `hostField` for a request going to
// `host`:`port`, whose authority is `authority`. A proxy must not let the
// field name another server than the one it connects to (RFC 9112, 3.2.2):
// such a field becomes `authority`, unless the request came through a
// tunnel (its server is the tunnel's) or a rule set the field. A kept
// international name goes on as its A-label. Nothing: the client's field
// goes on as it is.
std::optional<std::string> forwardedHostField(std::string_view hostField, std::string_view host, uint16_t port,
                                              uint16_t defaultPort, std::string_view authority, bool inTunnel,
                                              bool hostFieldSet);

} // namespace ostra::proxy
