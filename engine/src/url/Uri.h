#pragma once

// The engine's parsed form of a request's target URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra {

// One query pair, decoded.
struct QueryPair {
    std::string key;
    std::string value;
};

// One query pair as written, viewing the URI's own text.
struct QueryPairView {
    std::string_view key;
    std::string_view value;
};

// An immutable URL with its parts split out once. Parts keep the case and
// the escapes of the text they came from; the derived parts (registrable
// domain, decoded pairs, file name) say how they differ.
class Uri {
public:
    // The request-target forms (RFC 9112, 3.2).
    enum class Form { origin, absolute, authority, asterisk };

    // What a captured request tells beyond its target.
    struct RequestContext {
        std::string_view method;
        // The Host header (HTTP/1) or :authority (HTTP/2), as received;
        // nothing when the request had none.
        std::optional<std::string_view> host;
        // The connection's scheme: "http" on a plain connection, "https"
        // inside a decrypted TLS tunnel.
        std::string_view scheme = "http";
    };

    // The URI of a captured request, from its target and context:
    // - absolute-form ("http://h/p"): parsed as it is; the Host header is
    //   ignored, as origin servers must.
    // - authority-form (method CONNECT): "host:port", no scheme, empty path.
    // - asterisk-form ("*"): the scheme and Host header, no path in the
    //   text ("http://h", as RFC 9112 rebuilds it), path "*".
    // - origin-form ("/p?q"): the scheme, "://", the Host header and the
    //   target; without a (valid) Host header only the target.
    // Never fails: any other target is kept as a path-only URI whose text
    // is the target, with the Host header's host when there is one.
    static Uri fromRequestTarget(std::string_view target, const RequestContext& context);

    // An absolute URL, an origin-form target ("/p?q") or "*". Nothing for
    // empty text and for an absolute URL with a malformed authority.
    static std::optional<Uri> parse(std::string_view text);

    Form form() const { return form_; }
    const std::string& string() const { return text_; }
    std::string stringWithoutQuery() const;

    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& host() const { return host_; }
    std::optional<uint16_t> port() const { return port_; }
    const std::optional<std::string>& hostPort() const { return hostPort_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::string& pathAndQuery() const { return pathAndQuery_; }
    const std::optional<std::string>& extension() const { return extension_; }
    // The last path segment, percent-decoded; nothing when it is empty.
    std::optional<std::string> filename() const;

    // The query split at "&" (empty pieces skipped) and each piece at its
    // first "=": as written (valid while this URI lives), and decoded as a
    // form decodes ("+" is a space; see percentDecode).
    std::vector<QueryPairView> encodedQueryPairs() const;
    std::vector<QueryPair> queryPairs() const;

    bool hostIsIP() const { return ipAddress_.has_value(); }
    // The literal address without brackets.
    const std::optional<std::string>& ipAddress() const { return ipAddress_; }
    const std::optional<std::string>& registrableDomain() const { return registrableDomain_; }

    // The scheme's well-known port (http, ws 80; https, wss 443).
    static std::optional<uint16_t> defaultPort(std::string_view scheme);

private:
    struct Authority {
        std::string host;
        std::optional<uint16_t> port;
        std::optional<std::string> ipAddress;
    };
    static std::optional<Authority> parseAuthority(std::string_view authority);

    static std::optional<Uri> parseAbsolute(std::string_view text);
    void setAuthority(Authority authority);
    // Splits path, query and fragment of `rest`, which starts at `offset`
    // in text_.
    void setPathAndQuery(std::string_view rest, size_t offset, bool hasAuthority);

    Form form_ = Form::origin;
    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::optional<uint16_t> port_;
    std::optional<std::string> hostPort_;
    std::string path_;
    std::optional<std::string> query_;
    std::string pathAndQuery_;
    std::optional<std::string> extension_;
    std::optional<std::string> ipAddress_;
    std::optional<std::string> registrableDomain_;
    size_t suffixStart_ = std::string::npos; // offset in text_ of the "?" or "#" that ends the path
};

} // namespace ostra
