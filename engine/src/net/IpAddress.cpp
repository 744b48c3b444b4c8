#include "net/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace ostra {

namespace {

// Longer than any address text with a prefix ("ffff:...:255.255.255.255/128"
// is 50 bytes); a bound so hostile input is refused before any copy.
constexpr size_t kMaxTextLength = 64;

// 0 when the text is no address, else the family's bit count.
int addressBits(std::string_view text)
{
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return 0;
    // inet_pton wants a NUL-terminated text; ours arrives as bytes.
    const std::string copy(text);
    in6_addr buffer {};
    if (text.find(':') != std::string_view::npos)
        return inet_pton(AF_INET6, copy.c_str(), &buffer) == 1 ? 128 : 0;
    return inet_pton(AF_INET, copy.c_str(), &buffer) == 1 ? 32 : 0;
}

bool isPrefixLength(std::string_view text, int maxBits)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= maxBits;
}

} // namespace

bool isIpAddressOrSubnet(std::string_view text)
{
    if (text.empty() || text.size() > kMaxTextLength)
        return false;
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return addressBits(text) != 0;
    const int bits = addressBits(text.substr(0, slash));
    return bits != 0 && isPrefixLength(text.substr(slash + 1), bits);
}

} // namespace ostra
