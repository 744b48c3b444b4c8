#include "net/IpAddress.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostra {
namespace {

TEST(IpAddress, AcceptsAddressesAndSubnetsOfBothFamilies)
{
    struct Case {
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {"::1", true},
        {"192.168.1.0/24", true},
        {"2001:db8::/32", true},
        {"0.0.0.0/0", true},
        {"255.255.255.255/32", true},
        {"::/0", true},
        {"::/128", true},
        {"::ffff:192.168.0.1", true},
        {"2001:DB8:0:0:8:800:200C:417A", true},
        {"192.168.1.7/24", true}, // host bits may be set
        {"", false},
        {"localhost", false},
        {"256.0.0.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"01.2.3.4", false}, // leading zeros read as octal elsewhere
        {" 127.0.0.1", false},
        {"127.0.0.1 ", false},
        {"1.2.3.4/33", false},
        {"::/129", false},
        {"1.2.3.4/", false},
        {"/24", false},
        {"1.2.3.4/024", false},
        {"1.2.3.4/+8", false},
        {"1.2.3.4/-1", false},
        {"1.2.3.4/8/8", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1::2::3", false},
        {"fe80::1%eth0", false}, // zones name a local interface, not a network
        {"[::1]", false},
        {std::string("1.2.3.4\0", 8), false},
        {std::string("::1/1\0", 6), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isIpAddressOrSubnet(c.text), c.expected) << c.text;
        EXPECT_EQ(ostra_ip_or_subnet_is_valid(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()),
                  c.expected)
            << c.text;
    }
}

TEST(IpAddress, RefusesOverlongTextAndNoText)
{
    const std::string padded = "1.2.3.4" + std::string(100, '0');
    EXPECT_FALSE(isIpAddressOrSubnet(padded));
    EXPECT_FALSE(isIpAddressOrSubnet(std::string(1 << 16, ':')));
    EXPECT_FALSE(ostra_ip_or_subnet_is_valid(nullptr, 7));
}

TEST(IpAddress, ParsesNetworksWithTheirHostBitsCleared)
{
    struct Case {
        std::string text;
        std::string sameAs; // parses to the same network
        int prefixLength;
        bool isV4;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1", "10.0.0.1/32", 32, true},
        {"192.168.1.7/24", "192.168.1.0/24", 24, true},
        {"172.31.200.1/12", "172.16.0.0/12", 12, true},
        {"255.255.255.255/0", "0.0.0.0/0", 0, true},
        {"2001:db8::1", "2001:db8::1/128", 128, false},
        {"2001:db8:ffff::1/33", "2001:db8:8000::/33", 33, false},
        {"::1/0", "::/0", 0, false},
        // Mapped networks are the IPv4 networks they name.
        {"::ffff:10.1.2.3", "10.1.2.3", 32, true},
        {"::ffff:10.1.2.3/104", "10.0.0.0/8", 8, true},
        {"::ffff:0:0/96", "0.0.0.0/0", 0, true},
        {"::ffff:0:0/95", "::fffe:0:0/95", 95, false},
    };
    for (const auto& c : cases) {
        const auto network = parseIpNetwork(c.text);
        ASSERT_TRUE(network) << c.text;
        EXPECT_EQ(network, parseIpNetwork(c.sameAs)) << c.text;
        EXPECT_EQ(network->prefixLength, c.prefixLength) << c.text;
        EXPECT_EQ(network->base.isV4, c.isV4) << c.text;
    }
    for (const std::string bad : {"", "10.0.0.1/33", "10.0.0.1 ", "fe80::1%eth0", "::/129"})
        EXPECT_FALSE(parseIpNetwork(bad)) << bad;
}

} // namespace
} // namespace ostra
