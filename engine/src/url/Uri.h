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
    std::string_view string() const { return std::string_view(data_.data(), textLength_); }
    std::string_view stringWithoutQuery() const;

    // Parts view this URI's own storage: valid while it lives (copies and
    // moves carry their own).
    std::optional<std::string_view> scheme() const { return optionalView(scheme_); }
    std::optional<std::string_view> host() const { return optionalView(host_); }
    std::optional<uint16_t> port() const { return port_; }
    std::optional<std::string_view> hostPort() const { return optionalView(hostPort_); }
    std::string_view path() const { return view(path_); }
    std::optional<std::string_view> query() const { return optionalView(query_); }
    std::string_view pathAndQuery() const { return view(pathAndQuery_); }
    std::optional<std::string_view> extension() const { return optionalView(extension_); }
    // The last path segment, percent-decoded; nothing when it is empty.
    std::optional<std::string> filename() const;

    // The query split at "&" (empty pieces skipped) and each piece at its
    // first "=": as written (valid while this URI lives), and decoded as a
    // form decodes ("+" is a space; see percentDecode).
    std::vector<QueryPairView> encodedQueryPairs() const;
    std::vector<QueryPair> queryPairs() const;

    bool hostIsIP() const { return ipAddress_.offset != kNone; }
    // The literal address without brackets.
    std::optional<std::string_view> ipAddress() const { return optionalView(ipAddress_); }
    std::optional<std::string_view> registrableDomain() const { return optionalView(registrableDomain_); }

    // The scheme's well-known port (http, ws 80; https, wss 443).
    static std::optional<uint16_t> defaultPort(std::string_view scheme);

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // `length` bytes at `offset` in data_; absent when offset is kNone.
    struct Slice {
        uint32_t offset = kNone;
        uint32_t length = 0;
    };

    // Views into the text it was parsed from.
    struct Authority {
        std::string_view host;
        std::optional<uint16_t> port;
        bool isIP = false;
    };
    static std::optional<Authority> parseAuthority(std::string_view authority);

    static std::optional<Uri> parseAbsolute(std::string_view text);
    void setText(std::string text);
    // `authority` views data_ or text outside it (a Host header the text
    // does not hold); scheme_ is set before.
    void setAuthority(const Authority& authority);
    // Splits path, query and fragment of the text from `offset` on.
    void setPathAndQuery(size_t offset, bool hasAuthority);

    Slice sliceOf(std::string_view part) const;
    Slice append(std::string_view part);
    std::string_view view(Slice slice) const { return std::string_view(data_.data() + slice.offset, slice.length); }
    std::optional<std::string_view> optionalView(Slice slice) const
    {
        if (slice.offset == kNone)
            return std::nullopt;
        return view(slice);
    }

    // The text, then the few parts it does not hold as written (a host
    // from a Host header alone, a lower-cased registrable domain, a path
    // "/" or "*" that is implied).
    std::string data_;
    uint32_t textLength_ = 0;
    uint32_t suffixStart_ = kNone; // the "?" or "#" that ends the path
    Slice scheme_;
    Slice host_;
    Slice hostPort_;
    Slice path_ {0, 0};
    Slice query_;
    Slice pathAndQuery_ {0, 0};
    Slice extension_;
    Slice ipAddress_;
    Slice registrableDomain_;
    std::optional<uint16_t> port_;
    Form form_ = Form::origin;
};

} // namespace ostra
