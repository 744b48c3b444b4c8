#include "net/Idna.h"

#include "text/Ascii.h"
#include "text/Utf8.h"
#include "url/PercentEncoding.h"

#include <boost/asio/ip/address.hpp>

#include <idn2.h>

#include <memory>

namespace ostra::net {

namespace {

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

// What a converted name may hold: letters, digits, "-", "_" and dots.
bool isPlainHostName(std::string_view name)
{
    for (const char c : name) {
        const bool ok = isAsciiAlphanumeric(c) || c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

struct Idn2Free {
    void operator()(char* text) const { idn2_free(text); }
};

AsciiHost refused(std::string why)
{
    return AsciiHost {{}, std::move(why)};
}

} // namespace

bool needsAsciiConversion(std::string_view host)
{
    return !isAscii(host) || host.find('%') != std::string_view::npos;
}

bool isIpLiteral(std::string_view host)
{
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(host), ec);
    return !ec;
}

AsciiHost toAsciiHost(std::string_view host)
{
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (!needsAsciiConversion(host) || bracketed || isIpLiteral(host))
        return AsciiHost {std::string(host), {}};
    std::string name = host.find('%') == std::string_view::npos ? std::string(host) : percentDecodeBytes(host, false);
    if (name.find('%') != std::string::npos)
        return refused("the name has an invalid percent escape");
    if (!isValidUtf8(name))
        return refused("the name is not UTF-8");
    if (isAscii(name))
        return isPlainHostName(name) ? AsciiHost {std::move(name), {}}
                                     : refused("the name has characters a host name cannot have");
    const bool trailingDot = name.size() > 1 && name.back() == '.';
    if (trailingDot)
        name.pop_back();
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(name.c_str(), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    std::unique_ptr<char, Idn2Free> converted(raw);
    if (rc != IDN2_OK || !converted)
        return refused(idn2_strerror(rc));
    std::string ascii(converted.get());
    if (ascii.empty() || !isPlainHostName(ascii))
        return refused("the name maps to characters a host name cannot have");
    if (trailingDot)
        ascii += '.';
    return AsciiHost {std::move(ascii), {}};
}

std::optional<std::string> asciiAuthority(std::string_view authority)
{
    if (authority.empty() || authority.front() == '[')
        return std::nullopt;
    const size_t colon = authority.rfind(':');
    const std::string_view host = authority.substr(0, colon);
    if (!needsAsciiConversion(host))
        return std::nullopt;
    AsciiHost ascii = toAsciiHost(host);
    if (!ascii.ok())
        return std::nullopt;
    if (colon != std::string_view::npos)
        ascii.host.append(authority.substr(colon));
    return ascii.host;
}

} // namespace ostra::net
