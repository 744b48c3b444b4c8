#pragma once

// The rules of the active profile, compiled: what the proxy asks for each
// connection and exchange. A book is immutable once loaded, so every worker
// reads it without a lock; a change on disk makes a new book (LiveRules).

#include "net/IpAddress.h"
#include "text/Regex.h"
#include "text/Wildcard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostra::rules {

// A url or app pattern: plain text (the whole text, letters in either case),
// `*`/`?` wildcards, or "re:" and a regular expression (searched, so it
// anchors itself when it must; letters in their case; under the engine's
// match limits, past which it does not match).
class TextPattern {
public:
    // Throws EngineFailure when the pattern cannot be used.
    explicit TextPattern(std::string_view text);
    const std::string& text() const { return text_; }
    bool matches(std::string_view subject) const;

private:
    std::string text_;
    std::shared_ptr<const Wildcard> wildcard_; // plain text is a wildcard without stars
    std::shared_ptr<const Regex> regex_;
};

// A host pattern with an optional port: "api.example.com" (ports 80 and
// 443, the default ports of both schemes: a CONNECT does not tell which one
// the tunnel carries), "*.example.com" (the domain and every sub-domain),
// "dev.example.com:*" (any port), "127.0.0.1:8443", "[::1]:8443", "*" (every
// host on every port), other wildcards ("login*.example.com", on the host
// alone), IP addresses and subnets ("10.0.0.0/8", "2001:db8::/32",
// compared as addresses), "re:" expressions (searched in the host and in
// "host:port", an IPv6 host in brackets there: a match in either counts, so
// "re:^api\.example\.com$" takes every port and "re::8443$" one). Hosts
// compare without regard to ASCII case and to one trailing dot.
class HostPattern {
public:
    // Which ports a pattern without one covers: the default ports, or any
    // (a DNS override: a name resolves alike whatever the port).
    enum class Portless { defaultPorts, anyPort };

    explicit HostPattern(std::string_view text, Portless portless = Portless::defaultPorts); // throws EngineFailure
    const std::string& text() const { return text_; }
    // `host` without brackets, any case; `port` the connection's.
    bool matches(std::string_view host, uint16_t port) const;
    // For the host index: the lower-case host the pattern names exactly, or
    // the domain a "*.domain" pattern covers (`coversSubdomains`); nothing
    // when the pattern must be tried against every host.
    const std::optional<std::string>& indexHost() const { return indexHost_; }
    bool coversSubdomains() const { return subdomains_; }

private:
    bool portMatches(uint16_t port) const;
    bool regexMatches(std::string_view host, uint16_t port) const;

    std::string text_;
    std::optional<std::string> indexHost_;
    bool subdomains_ = false;
    bool anyHost_ = false;
    std::optional<uint16_t> port_;     // nothing: the default ports; 0: any
    std::optional<IpNetwork> network_; // an IPv6 address or a subnet
    std::shared_ptr<const Wildcard> wildcard_;
    std::shared_ptr<const Regex> regex_;
};

// A client address or subnet ("192.168.1.2", "10.0.0.0/16", "::1").
class ClientPattern {
public:
    explicit ClientPattern(std::string_view text); // throws EngineFailure
    const std::string& text() const { return text_; }
    bool matches(const IpBytes& address) const { return network_.contains(address); }
    int prefixLength() const { return network_.prefixLength; }

private:
    std::string text_;
    IpNetwork network_;
};

// What is known of an exchange when rules are chosen for it.
struct RequestFacts {
    std::string_view url;    // the request URL as recorded ("https://host/path?q")
    std::string_view scheme; // "http" or "https"
    std::string_view host;   // without brackets
    uint16_t port = 0;
    // The client's process and the process at the root of its tree, when
    // known; an app pattern matches either name.
    std::optional<std::string_view> app;
    std::optional<std::string_view> rootApp;
    std::optional<IpBytes> client;
};

// One match block: every field that is given must match (any of its
// patterns); a block without fields matches everything.
struct MatchBlock {
    std::vector<TextPattern> urls;
    std::vector<HostPattern> hosts;
    std::vector<TextPattern> apps;
    std::vector<ClientPattern> clients;

    bool matches(const RequestFacts& facts) const;
};

enum class Phase { request, response };

struct HeaderValue {
    std::string name;
    std::string value;
};

// The actions of a rule, as the rule files name them.
namespace action {
struct Hide {};
struct Block {};
struct Stop {};
// A delay is at most a day, and so is the sum of a phase's delays: a longer
// one would overflow once counted in nanoseconds.
inline constexpr std::chrono::milliseconds kLongestDelay = std::chrono::hours(24);
struct Delay {
    std::chrono::milliseconds duration {0};
    Phase phase = Phase::response;
};
struct MapRemote {
    std::string url; // with ${...} placeholders
};
struct MapLocal {
    std::filesystem::path path; // a file, or a folder the request path is looked up under
    std::optional<int> status;
    std::vector<HeaderValue> headers;
    std::optional<std::string> contentType;
};
struct Respond {
    int status = 200;
    std::vector<HeaderValue> headers;
    std::optional<std::string> body;
};
struct SetScheme {
    std::string value; // "http" or "https"
};
struct SetHost {
    std::string value;
};
struct SetPort {
    uint16_t value = 0;
};
struct SetAuthority {
    std::string value;
};
struct SetPath {
    std::string value;
};
struct SetPathAndQuery {
    std::string value;
};
struct ReplaceInPath {
    std::string search;
    std::string replacement;
};
struct ReplaceInPathRegex {
    std::shared_ptr<const Regex> pattern;
    std::string replacement;
};
struct SetQuery {
    std::string name;
    std::string value;
};
struct RemoveQuery {
    std::string name;
};
struct SetRequestHeader {
    std::string name;
    std::string value;
};
struct RemoveRequestHeader {
    std::string name;
};
struct SetStatus {
    int code = 200;
};
struct SetResponseHeader {
    std::string name;
    std::string value;
};
struct RemoveResponseHeader {
    std::string name;
};
struct SetBody {
    std::string value;
};
struct ReplaceInBody {
    std::string search;
    std::string replacement;
};
struct ReplaceInBodyRegex {
    std::shared_ptr<const Regex> pattern;
    std::string replacement;
};
} // namespace action

using Action =
    std::variant<action::Hide, action::Block, action::Stop, action::Delay, action::MapRemote, action::MapLocal,
                 action::Respond, action::SetScheme, action::SetHost, action::SetPort, action::SetAuthority,
                 action::SetPath, action::SetPathAndQuery, action::ReplaceInPath, action::ReplaceInPathRegex,
                 action::SetQuery, action::RemoveQuery, action::SetRequestHeader, action::RemoveRequestHeader,
                 action::SetStatus, action::SetResponseHeader, action::RemoveResponseHeader, action::SetBody,
                 action::ReplaceInBody, action::ReplaceInBodyRegex>;

struct Rule {
    std::string ruleSet;
    std::string name; // the file's stem
    std::string description;
    std::vector<MatchBlock> match; // any block; none: every exchange
    std::vector<Action> actions;   // top to bottom

    bool matches(const RequestFacts& facts) const;
    bool stops() const; // has a stop action: later rules are not evaluated
    // "Rule set/Rule", as logged.
    std::string displayName() const;
};

// Settings of a general file by scope: the section of the first app pattern
// that matches, else of the client sections that match from the longest
// prefix to the shortest (the first), else the default one (empty when the
// file has none). A section applies whole: it does not fall back to the
// default one for what it leaves out.
template <class Settings>
struct Scoped {
    Settings defaults;
    std::vector<std::pair<TextPattern, Settings>> apps;      // in file order
    std::vector<std::pair<ClientPattern, Settings>> clients; // longest prefix first, then file order

    const Settings& resolve(const RequestFacts& facts) const;
};

struct CertificateSettings {
    std::vector<HostPattern> ignore; // upstream certificates not validated
    bool ignores(std::string_view host, uint16_t port) const;
};

struct DecryptionSettings {
    std::vector<HostPattern> include; // empty: nothing is decrypted
    std::vector<HostPattern> exclude;
    bool decrypts(std::string_view host, uint16_t port) const; // include matches and exclude does not
};

struct DnsOverrides {
    // Declaration order, the address as text; patterns without a port take
    // every port (HostPattern::Portless::anyPort).
    std::vector<std::pair<HostPattern, std::string>> entries;
    std::optional<std::string> addressFor(std::string_view host, uint16_t port) const;
};

struct ContentMappings {
    struct Entry {
        TextPattern url;
        std::optional<std::string> request; // a content kind ("json", "form", ...)
        std::optional<std::string> response;
    };
    std::vector<Entry> entries; // declaration order; per direction the first match wins
    std::optional<std::string> requestKind(std::string_view url) const;
    std::optional<std::string> responseKind(std::string_view url) const;
};

struct LoggingSettings {
    struct Policy {
        bool log = true;
        std::vector<MatchBlock> match; // none: every exchange
    };
    bool log = true;
    bool policyOverride = false; // later matching policies override earlier ones
    std::vector<Policy> policies;
    bool records(const RequestFacts& facts) const;
};

// The five general files; a file that does not take part (switched off in
// the profile's state, missing, or refused) is absent, and the proxy then
// behaves as without rules: every certificate validated, every tunnel
// decrypted, no DNS override, everything recorded, no content mapping.
struct GeneralRules {
    std::optional<Scoped<CertificateSettings>> certificates;
    std::optional<Scoped<DecryptionSettings>> decryption;
    std::optional<Scoped<DnsOverrides>> dnsOverride;
    std::optional<LoggingSettings> logging;
    std::optional<Scoped<ContentMappings>> contentMapping;
};

class RuleBook {
public:
    // No rules at all: what the proxy uses without a rules folder.
    RuleBook() = default;
    RuleBook(GeneralRules general, std::vector<Rule> rules);

    const GeneralRules& general() const { return general_; }
    const std::vector<Rule>& rules() const { return rules_; }
    bool empty() const;
    // Whether any pattern tests the app: the proxy then waits for the
    // client's process before it chooses.
    bool testsApps() const { return testsApps_; }

    // The rules that apply to an exchange, in order, up to and including the
    // first that stops. Found through an index by host, so a request costs
    // the rules that can match its host plus those that test no host.
    std::vector<const Rule*> rulesFor(const RequestFacts& facts) const;

private:
    GeneralRules general_;
    std::vector<Rule> rules_;
    bool testsApps_ = false;
    // The host index (built by the constructor) is the implementation's.
    struct Index;
    std::shared_ptr<const Index> index_;
};

} // namespace ostra::rules
