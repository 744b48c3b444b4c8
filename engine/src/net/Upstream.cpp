#include "net/Upstream.h"

#include "ffi/Boundary.h"
#include "net/Idna.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <mutex>
#include <tuple>

namespace ostra::net {

namespace {

std::string_view stripBrackets(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// The address of an IP literal host (brackets allowed), if it is one.
std::optional<IpBytes> literalAddress(std::string_view host)
{
    host = stripBrackets(host);
    if (host.find('/') != std::string_view::npos)
        return std::nullopt;
    const std::optional<IpNetwork> network = parseIpNetwork(host);
    if (!network)
        return std::nullopt;
    return network->base;
}

bool isLoopback(const IpBytes& address)
{
    static const IpNetwork v4 = *parseIpNetwork("127.0.0.0/8");
    static const IpNetwork v6 = *parseIpNetwork("::1");
    return v4.contains(address) || v6.contains(address);
}

std::optional<Wildcard> makeWildcard(std::string_view pattern)
{
    try {
        return Wildcard(pattern);
    } catch (const EngineFailure&) {
        return std::nullopt; // not UTF-8 or too long: matches nothing
    }
}

struct ProxySlot {
    const char* label;
    const std::optional<UpstreamProxy>* proxy;
    bool basicCredentials; // HTTP proxies carry them as Basic
};

// Why the proxy in `slot` cannot be used; nothing when it can (or is not set).
std::optional<std::string> proxyProblem(const ProxySlot& slot)
{
    if (!*slot.proxy)
        return std::nullopt;
    const UpstreamProxy& proxy = **slot.proxy;
    auto fail = [&](const std::string& why) {
        return std::string("invalid upstream proxy (") + slot.label + "): " + why;
    };
    const std::string_view host = stripBrackets(proxy.host);
    if (host.empty())
        return fail("the host is empty");
    if (host.size() > 255)
        return fail("the host is longer than 255 bytes");
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '@' || c == '[' || c == ']')
            return fail("the host is not a host name or IP address");
    }
    // Colons and brackets belong to IPv6 addresses only ("proxy.test:80" is a typo).
    const bool bracketed = host.size() != proxy.host.size();
    const bool colon = host.find(':') != std::string_view::npos;
    if ((bracketed || colon) && !(colon && literalAddress(host)))
        return fail("the host is not a host name or IP address");
    if (needsAsciiConversion(host)) {
        const AsciiHost ascii = toAsciiHost(host);
        if (!ascii.ok())
            return fail("the host is not a valid international name: " + ascii.error);
    }
    if (proxy.port == 0)
        return fail("the port is 0");
    if (slot.basicCredentials && proxy.username && proxy.username->find(':') != std::string::npos)
        return fail("the user name contains ':'");
    if (!slot.basicCredentials) {
        if (proxy.username && proxy.username->size() > 255)
            return fail("the user name is longer than 255 bytes");
        if (proxy.password && proxy.password->size() > 255)
            return fail("the password is longer than 255 bytes");
    }
    return std::nullopt;
}

// The host in the form exceptions compare: ASCII (IDNA), normalized.
std::string comparableHost(std::string_view host)
{
    if (needsAsciiConversion(host)) {
        const AsciiHost ascii = toAsciiHost(host);
        if (ascii.ok())
            return normalizeHost(ascii.host);
    }
    return normalizeHost(host);
}

std::mutex& currentMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const UpstreamProxyConfig>& currentSlot()
{
    static std::shared_ptr<const UpstreamProxyConfig> current = std::make_shared<const UpstreamProxyConfig>();
    return current;
}

} // namespace

std::string normalizeHost(std::string_view host)
{
    host = stripBrackets(host);
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    return asciiLower(host);
}

std::string hostAndPort(std::string_view host, uint16_t port)
{
    host = stripBrackets(host);
    std::string text;
    if (host.find(':') != std::string_view::npos)
        text.append("[").append(host).append("]");
    else
        text.append(host);
    return text + ":" + std::to_string(port);
}

std::string UpstreamProxy::displayName() const
{
    return hostAndPort(host, port);
}

bool isSimpleHostName(std::string_view rawHost)
{
    const std::string host = normalizeHost(rawHost);
    return !host.empty() && host.find_first_of(".:") == std::string::npos;
}

HostPattern::HostPattern(std::string_view text) : text_(trimCWhitespace(text))
{
    const std::string lower = text_.find_first_of("*?") == std::string::npos ? comparableHost(text_)
                                                                             : normalizeHost(text_);
    if (lower.empty())
        return;
    if (lower == "localhost") {
        form_ = Form::localhost;
    } else if (lower == "<local>") {
        form_ = Form::simpleNames;
    } else if (const std::optional<IpNetwork> network = parseIpNetwork(stripBrackets(text_))) {
        form_ = Form::network;
        network_ = *network;
    } else if (lower.find_first_of("*?") != std::string::npos) {
        wildcard_ = makeWildcard(lower);
        if (!wildcard_)
            return;
        form_ = Form::wildcard;
        if (lower.size() > 2 && lower.starts_with("*."))
            apex_ = makeWildcard(std::string_view(lower).substr(2));
    } else if (lower.size() > 1 && lower.front() == '.') {
        form_ = Form::domain;
        name_ = lower.substr(1);
    } else {
        form_ = Form::name;
        name_ = lower;
    }
}

bool HostPattern::matches(std::string_view rawHost) const
{
    const std::string host = comparableHost(rawHost);
    if (host.empty())
        return false;
    switch (form_) {
    case Form::nothing:
        return false;
    case Form::localhost: {
        if (host == "localhost")
            return true;
        const std::optional<IpBytes> address = literalAddress(host);
        return address && isLoopback(*address);
    }
    case Form::simpleNames:
        return isSimpleHostName(host);
    case Form::network: {
        const std::optional<IpBytes> address = literalAddress(host);
        return address && network_.contains(*address);
    }
    case Form::domain:
        return host == name_
               || (host.size() > name_.size() && host.ends_with(name_) && host[host.size() - name_.size() - 1] == '.');
    case Form::wildcard:
        return wildcard_->isMatch(host) || (apex_ && apex_->isMatch(host));
    case Form::name:
        return host == name_;
    }
    return false;
}

bool UpstreamProxyConfig::isException(std::string_view host) const
{
    if (excludeSimpleHostnames && isSimpleHostName(host))
        return true;
    for (const HostPattern& pattern : exceptions)
        if (pattern.matches(host))
            return true;
    return false;
}

const UpstreamProxy* UpstreamProxyConfig::route(std::string_view host, bool encrypted, Kind* kind) const
{
    Kind chosen = Kind::direct;
    const UpstreamProxy* proxy = nullptr;
    if (hasProxies() && !isException(host)) {
        if (encrypted && https) {
            chosen = Kind::https;
            proxy = &*https;
        } else if (!encrypted && http) {
            chosen = Kind::http;
            proxy = &*http;
        } else if (socks5) {
            chosen = Kind::socks5;
            proxy = &*socks5;
        }
    }
    if (kind)
        *kind = chosen;
    return proxy;
}

void UpstreamProxyConfig::validate() const
{
    for (const ProxySlot& slot :
         {ProxySlot {"HTTP", &http, true}, ProxySlot {"HTTPS", &https, true}, ProxySlot {"SOCKS5", &socks5, false}})
        if (std::optional<std::string> problem = proxyProblem(slot))
            throw EngineFailure(std::move(*problem));
}

UpstreamProxyConfig UpstreamProxyConfig::withoutUnusableProxies(std::string* problem) const
{
    UpstreamProxyConfig usable = *this;
    std::string text;
    for (auto [label, proxy, basic] :
         {std::tuple {"HTTP", &usable.http, true}, std::tuple {"HTTPS", &usable.https, true},
          std::tuple {"SOCKS5", &usable.socks5, false}}) {
        if (std::optional<std::string> why = proxyProblem({label, proxy, basic})) {
            text += (text.empty() ? "" : "; ") + *why;
            proxy->reset();
        }
    }
    if (problem)
        *problem = std::move(text);
    return usable;
}

std::shared_ptr<const UpstreamProxyConfig> currentUpstreamConfig()
{
    std::lock_guard lock(currentMutex());
    return currentSlot();
}

void setCurrentUpstreamConfig(std::shared_ptr<const UpstreamProxyConfig> config)
{
    if (!config)
        config = std::make_shared<const UpstreamProxyConfig>();
    std::lock_guard lock(currentMutex());
    currentSlot().swap(config);
    // `config` now holds the old one, freed after the lock is released.
}

} // namespace ostra::net
