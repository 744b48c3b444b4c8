#include "net/IpAddress.h"

#include "text/Ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

namespace ostra {

namespace {

// Longer than any address text with a prefix ("ffff:...:255.255.255.255/128"
// is 50 bytes); a bound so hostile input is refused before any copy.
constexpr size_t kMaxTextLength = 64;

// 0 when the text is no address, else the family's bit count and the
// address in `out`.
int addressBits(std::string_view text, IpBytes* out)
{
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return 0;
    // inet_pton wants a NUL-terminated text; ours arrives as bytes.
    const std::string copy(text);
    IpBytes parsed;
    int bits = 0;
    if (text.find(':') != std::string_view::npos) {
        parsed.isV4 = false;
        bits = inet_pton(AF_INET6, copy.c_str(), parsed.bytes.data()) == 1 ? 128 : 0;
    } else {
        bits = inet_pton(AF_INET, copy.c_str(), parsed.bytes.data()) == 1 ? 32 : 0;
    }
    if (bits != 0)
        *out = parsed;
    return bits;
}

// The prefix length, or -1 when the text is none within maxBits.
int prefixLength(std::string_view text, int maxBits)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return -1;
    int value = 0;
    for (char c : text) {
        if (!isAsciiDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= maxBits ? value : -1;
}

bool isV4Mapped(const IpBytes& address)
{
    static constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return !address.isV4 && std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin());
}

// Whether the first `bits` bits of both byte strings are equal.
bool samePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits)
{
    const int whole = bits / 8;
    if (!std::equal(a.begin(), a.begin() + whole, b.begin()))
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

} // namespace

bool isIpAddressOrSubnet(std::string_view text)
{
    return parseIpNetwork(text).has_value();
}

IpBytes IpBytes::unmapped() const
{
    if (!isV4Mapped(*this))
        return *this;
    IpBytes v4;
    std::copy(bytes.begin() + 12, bytes.end(), v4.bytes.begin());
    return v4;
}

bool IpNetwork::contains(const IpBytes& address) const
{
    const IpBytes client = address.unmapped();
    return client.isV4 == base.isV4 && samePrefix(client.bytes, base.bytes, prefixLength);
}

std::optional<IpNetwork> parseIpNetwork(std::string_view text)
{
    if (text.empty() || text.size() > kMaxTextLength)
        return std::nullopt;
    IpNetwork network;
    const size_t slash = text.find('/');
    const int bits = addressBits(text.substr(0, slash), &network.base);
    if (bits == 0)
        return std::nullopt;
    network.prefixLength = bits;
    if (slash != std::string_view::npos) {
        network.prefixLength = prefixLength(text.substr(slash + 1), bits);
        if (network.prefixLength < 0)
            return std::nullopt;
    }
    if (isV4Mapped(network.base) && network.prefixLength >= 96) {
        network.base = network.base.unmapped();
        network.prefixLength -= 96;
    }
    // Clear the host bits so that equal networks compare equal.
    std::array<uint8_t, 16> cleared {};
    const int whole = network.prefixLength / 8;
    std::copy(network.base.bytes.begin(), network.base.bytes.begin() + whole, cleared.begin());
    if (const int rest = network.prefixLength % 8)
        cleared[whole] = static_cast<uint8_t>(network.base.bytes[whole] & (0xff << (8 - rest)));
    network.base.bytes = cleared;
    return network;
}

} // namespace ostra
