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

    Uri(const Uri& other);
    Uri(Uri&& other) noexcept;
    Uri& operator=(const Uri& other);
    Uri& operator=(Uri&& other) noexcept;
    ~Uri();

    Form form() const;
    std::string_view string() const;
    std::string_view stringWithoutQuery() const;

    // Parts view this URI's storage, shared by its copies: valid while it or
    // a copy lives.
    std::optional<std::string_view> scheme() const { return optionalPart(kScheme); }
    std::optional<std::string_view> host() const { return optionalPart(kHost); }
    std::optional<uint16_t> port() const;
    std::optional<std::string_view> hostPort() const { return optionalPart(kHostPort); }
    std::string_view path() const { return optionalPart(kPath).value_or(std::string_view()); }
    std::optional<std::string_view> query() const { return optionalPart(kQuery); }
    std::string_view pathAndQuery() const { return optionalPart(kPathAndQuery).value_or(std::string_view()); }
    std::optional<std::string_view> extension() const { return optionalPart(kExtension); }
    // The last path segment, percent-decoded; nothing when it is empty.
    std::optional<std::string> filename() const;

    // The query split at "&" (empty pieces skipped) and each piece at its
    // first "=": as written (valid while this URI lives), and decoded as a
    // form decodes ("+" is a space; see percentDecode).
    std::vector<QueryPairView> encodedQueryPairs() const;
    std::vector<QueryPair> queryPairs() const;

    bool hostIsIP() const { return optionalPart(kIpAddress).has_value(); }
    // The literal address without brackets.
    std::optional<std::string_view> ipAddress() const { return optionalPart(kIpAddress); }
    std::optional<std::string_view> registrableDomain() const { return optionalPart(kRegistrableDomain); }

    // The scheme's well-known port (http, ws 80; https, wss 443).
    static std::optional<uint16_t> defaultPort(std::string_view scheme);

private:
    // The parts, in the order the stored table keeps them.
    enum Part : uint8_t {
        kScheme,
        kHost,
        kHostPort,
        kPath,
        kQuery,
        kPathAndQuery,
        kExtension,
        kIpAddress,
        kRegistrableDomain,
        kPartCount
    };

    // The parsing state: the text with its parts as 32-bit slices, frozen
    // into one block when done.
    struct Builder;
    explicit Uri(const Builder& built);
    // Takes `text` into the result; leaves it as it was when it is no URL.
    static std::optional<Builder> parseAbsolute(std::string& text);

    std::optional<std::string_view> optionalPart(Part part) const;
    // What a moved-from URI holds (an empty path); never freed.
    static const unsigned char* emptyRep();

    // The state of a moved-from URL, standing for none in an OptionalUri.
    friend class OptionalUri;
    Uri() : rep_(const_cast<unsigned char*>(emptyRep())) {}
    bool isNone() const { return rep_ == emptyRep(); }

    // One allocation, shared by copies (it never changes once made): a small
    // head (the count of sharers, form, port, which width the table takes, where the IP address sits), the table of
    // where each part the others are not cut from sits (16-bit offsets and lengths while the text and its added parts
    // stay under 65,535 bytes, 32-bit beyond), then the text and the few parts it does not hold as written (a host from
    // a Host header alone, a lower-cased registrable domain, a path "/" or "*" that is implied). A session keeps a URL
    // a flow; the parts as separate words beside a std::string took three times its text.
    unsigned char* rep_;
};

// A URL or none, in the room of one (an optional would take twice that):
// a recorded message holds one, and a session keeps two messages a flow.
// A made URL is never the moved-from state that stands for none here.
class OptionalUri {
public:
    OptionalUri() = default;
    OptionalUri(std::nullopt_t) {}
    OptionalUri(Uri uri) : uri_(std::move(uri)) {}
    OptionalUri(std::optional<Uri> uri)
    {
        if (uri)
            uri_ = std::move(*uri);
    }

    bool has_value() const { return !uri_.isNone(); }
    explicit operator bool() const { return has_value(); }
    const Uri& operator*() const { return uri_; }
    Uri& operator*() { return uri_; }
    const Uri* operator->() const { return &uri_; }
    Uri* operator->() { return &uri_; }
    const Uri& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return uri_;
    }
    void reset() { uri_ = Uri(); }

private:
    Uri uri_;
};

} // namespace ostra
