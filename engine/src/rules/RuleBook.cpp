#include "rules/RuleBook.h"

#include "ffi/Boundary.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace ostra::rules {

namespace {

std::string quotedPattern(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::shared_ptr<const Regex> compilePatternRegex(std::string_view pattern, std::string_view shown)
{
    try {
        return std::make_shared<const Regex>(pattern, Regex::defaultConfig());
    } catch (const EngineFailure& failure) {
        throw EngineFailure("invalid regular expression " + quotedPattern(shown) + ": " + failure.message());
    }
}

std::shared_ptr<const Wildcard> compileWildcard(std::string_view pattern, std::string_view shown)
{
    try {
        return std::make_shared<const Wildcard>(pattern);
    } catch (const EngineFailure& failure) {
        throw EngineFailure("invalid pattern " + quotedPattern(shown) + ": " + failure.message());
    }
}

// Hosts arrive as the client wrote them: "Example.COM." is example.com.
std::string_view withoutTrailingDot(std::string_view host)
{
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    return host;
}

bool isHostWildcard(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}

// An address the request names as its host (no subnet), for the patterns
// that compare addresses.
std::optional<IpBytes> hostAddress(std::string_view host)
{
    if (host.find('/') != std::string_view::npos)
        return std::nullopt;
    const auto network = parseIpNetwork(host);
    if (!network)
        return std::nullopt;
    return network->base;
}

bool anyMatches(const std::vector<TextPattern>& patterns, std::string_view subject)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const TextPattern& p) { return p.matches(subject); });
}

bool appMatches(const TextPattern& pattern, const RequestFacts& facts)
{
    return (facts.app && pattern.matches(*facts.app)) || (facts.rootApp && pattern.matches(*facts.rootApp));
}

} // namespace

// ---- patterns ----------------------------------------------------------------

TextPattern::TextPattern(std::string_view text) : text_(text)
{
    if (text.empty())
        throw EngineFailure("an empty pattern");
    if (text.starts_with("re:"))
        regex_ = compilePatternRegex(text.substr(3), text);
    else
        wildcard_ = compileWildcard(text, text);
}

bool TextPattern::matches(std::string_view subject) const
{
    return regex_ ? regex_->isMatch(subject) : wildcard_->isMatch(subject);
}

HostPattern::HostPattern(std::string_view text, Portless portless) : text_(text)
{
    if (text.empty())
        throw EngineFailure("an empty pattern");
    if (text.starts_with("re:")) {
        regex_ = compilePatternRegex(text.substr(3), text);
        return;
    }
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos)
            throw EngineFailure(quotedPattern(text) + " opens a bracket it does not close");
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw EngineFailure(quotedPattern(text) + " has text after its bracket that is not a port");
            port = rest.substr(1);
        }
    } else if (const size_t colon = text.find(':');
               colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        // One colon: host and port. More: an IPv6 address, which takes
        // brackets to name a port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port) {
        uint32_t number = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
        if (*port == "*")
            port_ = 0;
        else if (error == std::errc() && end == port->data() + port->size() && number >= 1 && number <= 65535)
            port_ = static_cast<uint16_t>(number);
        else
            throw EngineFailure(quotedPattern(text) + " names no valid port: a port is from 1 to 65535, or *");
    } else if (portless == Portless::anyPort) {
        port_ = 0;
    }
    host = withoutTrailingDot(host);
    if (host.empty())
        throw EngineFailure(quotedPattern(text) + " names no host");

    const std::string lower = asciiLower(host);
    if (lower == "*") {
        anyHost_ = true;
        if (!port)
            port_ = 0; // "*" is every connection, whatever the port
        return;
    }
    if (isIpAddressOrSubnet(lower)) {
        const auto network = parseIpNetwork(lower);
        const bool plainV4 = network->base.isV4 && lower.find('/') == std::string::npos
                             && lower.find(':') == std::string::npos;
        if (plainV4)
            indexHost_ = lower; // one text per IPv4 address: found through the index
        else
            network_ = *network;
        return;
    }
    if (lower.starts_with("*.") && !isHostWildcard(std::string_view(lower).substr(2)) && lower.size() > 2) {
        indexHost_ = lower.substr(2);
        subdomains_ = true;
        return;
    }
    if (isHostWildcard(lower)) {
        wildcard_ = compileWildcard(lower, text);
        return;
    }
    indexHost_ = lower;
}

bool HostPattern::portMatches(uint16_t port) const
{
    if (!port_)
        return port == 80 || port == 443;
    return *port_ == 0 || *port_ == port;
}

bool HostPattern::regexMatches(std::string_view host, uint16_t port) const
{
    if (regex_->isMatch(host))
        return true;
    thread_local std::string authority;
    authority.clear();
    const bool brackets = host.find(':') != std::string_view::npos;
    if (brackets)
        authority += '[';
    authority += host;
    if (brackets)
        authority += ']';
    authority += ':';
    authority += std::to_string(port);
    return regex_->isMatch(authority);
}

bool HostPattern::matches(std::string_view host, uint16_t port) const
{
    if (regex_)
        return regexMatches(host, port);
    if (!portMatches(port))
        return false;
    if (anyHost_)
        return true;
    host = withoutTrailingDot(host);
    if (network_) {
        const auto address = hostAddress(host);
        return address && network_->contains(*address);
    }
    if (wildcard_)
        return wildcard_->isMatch(host);
    const std::string& named = *indexHost_;
    if (equalsAsciiCaseInsensitive(host, named))
        return true;
    return subdomains_ && host.size() > named.size() && host[host.size() - named.size() - 1] == '.'
           && equalsAsciiCaseInsensitive(host.substr(host.size() - named.size()), named);
}

ClientPattern::ClientPattern(std::string_view text) : text_(text)
{
    const auto network = parseIpNetwork(text);
    if (!network)
        throw EngineFailure(quotedPattern(text) + " is not an IP address or subnet");
    network_ = *network;
}

// ---- match blocks and rules -------------------------------------------------

bool MatchBlock::matches(const RequestFacts& facts) const
{
    // Cheapest first; every field that is given must match.
    if (!hosts.empty() && std::none_of(hosts.begin(), hosts.end(), [&](const HostPattern& p) {
            return p.matches(facts.host, facts.port);
        }))
        return false;
    if (!clients.empty() && (!facts.client || std::none_of(clients.begin(), clients.end(), [&](const ClientPattern& p) {
            return p.matches(*facts.client);
        })))
        return false;
    if (!apps.empty()
        && std::none_of(apps.begin(), apps.end(), [&](const TextPattern& p) { return appMatches(p, facts); }))
        return false;
    return urls.empty() || anyMatches(urls, facts.url);
}

bool Rule::matches(const RequestFacts& facts) const
{
    return match.empty()
           || std::any_of(match.begin(), match.end(), [&](const MatchBlock& block) { return block.matches(facts); });
}

bool Rule::stops() const
{
    return std::any_of(actions.begin(), actions.end(),
                       [](const Action& action) { return std::holds_alternative<action::Stop>(action); });
}

std::string Rule::displayName() const
{
    return ruleSet + "/" + name;
}

// ---- general files ------------------------------------------------------------

template <class Settings>
const Settings& Scoped<Settings>::resolve(const RequestFacts& facts) const
{
    for (const auto& [pattern, settings] : apps) {
        if (appMatches(pattern, facts))
            return settings;
    }
    if (facts.client) {
        for (const auto& [pattern, settings] : clients) {
            if (pattern.matches(*facts.client))
                return settings;
        }
    }
    return defaults;
}

template struct Scoped<CertificateSettings>;
template struct Scoped<DecryptionSettings>;
template struct Scoped<DnsOverrides>;
template struct Scoped<ContentMappings>;

namespace {

bool anyHostMatches(const std::vector<HostPattern>& patterns, std::string_view host, uint16_t port)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const HostPattern& p) { return p.matches(host, port); });
}

} // namespace

bool CertificateSettings::ignores(std::string_view host, uint16_t port) const
{
    return anyHostMatches(ignore, host, port);
}

bool DecryptionSettings::decrypts(std::string_view host, uint16_t port) const
{
    return anyHostMatches(include, host, port) && !anyHostMatches(exclude, host, port);
}

std::optional<std::string> DnsOverrides::addressFor(std::string_view host, uint16_t port) const
{
    for (const auto& [pattern, address] : entries) {
        if (pattern.matches(host, port))
            return address;
    }
    return std::nullopt;
}

std::optional<std::string> ContentMappings::requestKind(std::string_view url) const
{
    for (const Entry& entry : entries) {
        if (entry.request && entry.url.matches(url))
            return entry.request;
    }
    return std::nullopt;
}

std::optional<std::string> ContentMappings::responseKind(std::string_view url) const
{
    for (const Entry& entry : entries) {
        if (entry.response && entry.url.matches(url))
            return entry.response;
    }
    return std::nullopt;
}

bool LoggingSettings::records(const RequestFacts& facts) const
{
    auto applies = [&](const Policy& policy) {
        return policy.match.empty()
               || std::any_of(policy.match.begin(), policy.match.end(),
                              [&](const MatchBlock& block) { return block.matches(facts); });
    };
    if (policyOverride) {
        for (auto it = policies.rbegin(); it != policies.rend(); ++it) {
            if (applies(*it))
                return it->log;
        }
    } else {
        for (const Policy& policy : policies) {
            if (applies(policy))
                return policy.log;
        }
    }
    return log;
}

// ---- the book and its host index ---------------------------------------------

namespace {

struct HostKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// The host names a rule can match, when every block of it names hosts the
// index can hold; nothing when it must be tried for every request.
std::optional<std::vector<const HostPattern*>> indexableHosts(const Rule& rule)
{
    if (rule.match.empty())
        return std::nullopt;
    std::vector<const HostPattern*> hosts;
    for (const MatchBlock& block : rule.match) {
        if (block.hosts.empty())
            return std::nullopt;
        for (const HostPattern& pattern : block.hosts) {
            if (!pattern.indexHost())
                return std::nullopt;
            hosts.push_back(&pattern);
        }
    }
    return hosts;
}

bool blocksTestApps(const std::vector<MatchBlock>& blocks)
{
    return std::any_of(blocks.begin(), blocks.end(), [](const MatchBlock& b) { return !b.apps.empty(); });
}

template <class Settings>
bool scopedTestsApps(const std::optional<Scoped<Settings>>& scoped)
{
    return scoped && !scoped->apps.empty();
}

} // namespace

struct RuleBook::Index {
    // Rule positions, ascending, so merged lists keep the rules' order.
    struct Lists {
        std::vector<uint32_t> exact;      // rules naming this host
        std::vector<uint32_t> subdomains; // rules naming "*." and this domain
    };
    std::unordered_map<std::string, Lists, HostKeyHash, std::equal_to<>> byHost;
    std::vector<uint32_t> scanned; // rules tried for every request
};

RuleBook::RuleBook(GeneralRules general, std::vector<Rule> rules)
    : general_(std::move(general)), rules_(std::move(rules))
{
    auto index = std::make_shared<Index>();
    for (uint32_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        testsApps_ = testsApps_ || blocksTestApps(rule.match);
        const auto hosts = indexableHosts(rule);
        if (!hosts) {
            index->scanned.push_back(i);
            continue;
        }
        for (const HostPattern* pattern : *hosts) {
            Index::Lists& lists = index->byHost[*pattern->indexHost()];
            auto& list = pattern->coversSubdomains() ? lists.subdomains : lists.exact;
            if (list.empty() || list.back() != i)
                list.push_back(i);
        }
    }
    index_ = std::move(index);
    if (general_.logging) {
        for (const auto& policy : general_.logging->policies)
            testsApps_ = testsApps_ || blocksTestApps(policy.match);
    }
    testsApps_ = testsApps_ || scopedTestsApps(general_.certificates) || scopedTestsApps(general_.decryption)
                 || scopedTestsApps(general_.dnsOverride) || scopedTestsApps(general_.contentMapping);
}

bool RuleBook::empty() const
{
    return rules_.empty() && !general_.certificates && !general_.decryption && !general_.dnsOverride
           && !general_.logging && !general_.contentMapping;
}

std::vector<const Rule*> RuleBook::rulesFor(const RequestFacts& facts) const
{
    std::vector<const Rule*> chosen;
    if (rules_.empty())
        return chosen;

    // The index holds lower-case hosts without a trailing dot.
    std::string_view host = withoutTrailingDot(facts.host);
    std::string folded;
    if (std::any_of(host.begin(), host.end(), isAsciiUpper)) {
        folded = asciiLower(host);
        host = folded;
    }

    // The candidate lists: the host's exact rules, the "*.domain" rules of
    // the host and of each domain above it, and the scanned rules. A handful
    // of sorted lists, merged by their heads.
    struct Cursor {
        const uint32_t* at;
        const uint32_t* end;
    };
    std::vector<Cursor> cursors;
    auto add = [&](const std::vector<uint32_t>& list) {
        if (!list.empty())
            cursors.push_back({list.data(), list.data() + list.size()});
    };
    add(index_->scanned);
    if (!host.empty()) {
        if (auto it = index_->byHost.find(host); it != index_->byHost.end()) {
            add(it->second.exact);
            add(it->second.subdomains);
        }
        for (size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
            if (auto it = index_->byHost.find(host.substr(dot + 1)); it != index_->byHost.end())
                add(it->second.subdomains);
        }
    }

    uint32_t last = UINT32_MAX;
    while (!cursors.empty()) {
        size_t lowest = 0;
        for (size_t c = 1; c < cursors.size(); ++c) {
            if (*cursors[c].at < *cursors[lowest].at)
                lowest = c;
        }
        const uint32_t position = *cursors[lowest].at;
        if (++cursors[lowest].at == cursors[lowest].end) {
            cursors[lowest] = cursors.back();
            cursors.pop_back();
        }
        if (position == last)
            continue; // listed under two keys
        last = position;
        const Rule& rule = rules_[position];
        if (!rule.matches(facts))
            continue;
        chosen.push_back(&rule);
        if (rule.stops())
            break;
    }
    return chosen;
}

} // namespace ostra::rules
