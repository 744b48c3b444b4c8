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
        {"192.168.1.7/24", true},          // host bits may be set
        {"", false},
        {"localhost", false},
        {"256.0.0.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"01.2.3.4", false},               // leading zeros read as octal elsewhere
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
        {"fe80::1%eth0", false},           // zones name a local interface, not a network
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

} // namespace
} // namespace ostra
