#pragma once

// Upstream proxies: where the engine's own connections to servers go, and
// which hosts bypass them.

#include "net/IpAddress.h"
#include "text/Wildcard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::net {

struct UpstreamProxy {
    std::string host; // name or IP literal (IPv6 without brackets)
    uint16_t port = 0;
    // Either present: the proxy wants credentials (a missing one is empty).
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool hasCredentials() const { return username.has_value() || password.has_value(); }
    // "host:port", "[v6]:port": how messages name the proxy.
    std::string displayName() const;
    bool operator==(const UpstreamProxy&) const = default;
};

// One exception entry, matched against the target host as the client wrote
// it (never against what a name resolves to). Forms:
// - "localhost": the name localhost and every loopback address;
// - "<local>": simple host names (no dot, not an IP address);
// - an IP address or subnet ("10.0.0.0/8", "::1"): IP literal hosts inside
//   it, an IPv4-mapped IPv6 host counting as IPv4;
// - ".example.com": example.com and every name below it;
// - a wildcard with `*` and `?` (ASCII case-insensitive, IP literals as
//   text); "*.example.com" also matches example.com itself;
// - anything else: that host name, ASCII case-insensitive.
// A trailing dot and IPv6 brackets are ignored on both sides; white space
// around the entry is trimmed. International names (in the entry or the
// host) are compared in their ASCII form ("xn--..."). An entry that cannot be used (empty, or a
// wildcard that is not UTF-8 or over-long) matches nothing.
class HostPattern {
public:
    explicit HostPattern(std::string_view text);

    const std::string& text() const { return text_; }
    bool matches(std::string_view host) const;

private:
    enum class Form { nothing, localhost, simpleNames, network, domain, wildcard, name };

    std::string text_;
    Form form_ = Form::nothing;
    std::string name_; // lower case, no trailing dot (domain and name forms)
    IpNetwork network_;
    std::optional<Wildcard> wildcard_;
    std::optional<Wildcard> apex_; // "*.x": x itself
};

struct UpstreamProxyConfig {
    enum class Kind { direct, http, https, socks5 };

    std::optional<UpstreamProxy> http;   // plain-HTTP requests
    std::optional<UpstreamProxy> https;  // encrypted traffic, tunnelled with CONNECT
    std::optional<UpstreamProxy> socks5; // whatever the other two do not carry
    std::vector<HostPattern> exceptions; // hosts reached directly
    bool excludeSimpleHostnames = false; // names without a dot go direct, as with "<local>"

    // The proxy for a connection to `host`, or null for a direct one; `kind`
    // (may be null) says which. Plain HTTP goes to `http`, encrypted or
    // tunnelled traffic to `https`, either falling back to `socks5`; a host
    // matching an exception goes direct.
    const UpstreamProxy* route(std::string_view host, bool encrypted, Kind* kind = nullptr) const;
    bool isException(std::string_view host) const;
    bool hasProxies() const { return http || https || socks5; }

    // Throws EngineFailure "invalid upstream proxy (KIND): ..." for an empty
    // or malformed host (an international name that IDNA refuses included),
    // port 0, a user name with ":" for an HTTP(S) proxy (Basic credentials
    // cannot carry it) or SOCKS5 credentials over 255 bytes. Exceptions are
    // never refused.
    void validate() const;
    // This configuration without the proxies that cannot be used (their
    // traffic goes as though they were not set); `problem` (may be null)
    // gets their messages joined with "; ", or empty.
    UpstreamProxyConfig withoutUnusableProxies(std::string* problem) const;
};

// A host name without a dot that is not an IP address ("intranet").
bool isSimpleHostName(std::string_view host);

// The configuration new connections use when they are given none; never
// null (initially: no proxies). Thread-safe; a connection keeps the
// configuration it started with.
std::shared_ptr<const UpstreamProxyConfig> currentUpstreamConfig();
void setCurrentUpstreamConfig(std::shared_ptr<const UpstreamProxyConfig> config);

// The host without IPv6 brackets and without one trailing dot, lower case.
std::string normalizeHost(std::string_view host);
// "host:port", with brackets around an IPv6 literal.
std::string hostAndPort(std::string_view host, uint16_t port);

} // namespace ostra::net

struct ostra_upstream_proxy_config {
    ostra::net::UpstreamProxyConfig config;
};
