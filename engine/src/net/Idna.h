#pragma once

// Host names on the wire: an international name (a U-label such as
// "bücher.example", or one written percent-encoded in a URL) becomes its
// ASCII form ("xn--bcher-kva.example") before it is looked up or sent.

#include <optional>
#include <string>
#include <string_view>

namespace ostra::net {

struct AsciiHost {
    std::string host;  // the name to look up and send
    std::string error; // why the name was refused (host is then empty)
    bool ok() const { return error.empty(); }
};

// The ASCII form of a host name. IP literals (with or without brackets) and
// names that are ASCII and carry no "%" come back as they are (case kept).
// Others are percent-decoded, then converted by IDNA 2008 with the UTS #46
// mapping, non-transitional (lower case, NFC, "ß" kept); one trailing dot
// stays. A name that cannot be converted (not UTF-8, disallowed code points,
// an invalid label) is refused with the reason.
AsciiHost toAsciiHost(std::string_view host);

// Whether toAsciiHost may change the name: it has a byte above 0x7F or "%".
bool needsAsciiConversion(std::string_view host);

// Whether `host` is an IPv4 or IPv6 address as text (no brackets).
bool isIpLiteral(std::string_view host);

// "host[:port]" (a Host field or an authority) with its host converted;
// nothing when the host part cannot be converted or needs no conversion.
std::optional<std::string> asciiAuthority(std::string_view authority);

} // namespace ostra::net
