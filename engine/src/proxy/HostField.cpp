#include "proxy/HostField.h"

#include "net/Idna.h"
#include "net/Upstream.h"
#include "text/Trim.h"

#include <charconv>

namespace ostra::proxy {

bool sameAuthority(std::string_view hostField, std::string_view host, uint16_t port, uint16_t defaultPort)
{
    hostField = trimOws(hostField);
    std::string_view fieldHost = hostField;
    std::string_view portText;
    if (!hostField.empty() && hostField.front() == '[') {
        const size_t close = hostField.find(']');
        if (close == std::string_view::npos)
            return false;
        fieldHost = hostField.substr(0, close + 1);
        std::string_view rest = hostField.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else {
        const size_t colon = hostField.find(':');
        if (colon != std::string_view::npos) {
            fieldHost = hostField.substr(0, colon);
            portText = hostField.substr(colon + 1);
        }
    }
    unsigned fieldPort = defaultPort;
    if (!portText.empty()) {
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), fieldPort);
        if (ec != std::errc() || end != portText.data() + portText.size())
            return false;
    }
    return fieldPort == port && net::normalizeHost(fieldHost) == net::normalizeHost(host);
}

std::optional<std::string> forwardedHostField(std::string_view hostField, std::string_view host, uint16_t port,
                                              uint16_t defaultPort, std::string_view authority, bool inTunnel,
                                              bool hostFieldSet)
{
    if (!inTunnel && !hostFieldSet && !sameAuthority(hostField, host, port, defaultPort))
        return std::string(authority);
    return net::asciiAuthority(hostField);
}

} // namespace ostra::proxy
