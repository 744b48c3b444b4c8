#include "core/services/ProxyServerAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vardun {
namespace {

// An interface list built by hand, linked like the one getifaddrs gives.
// Cases copy it around, so the chain is linked only when asked for.
class InterfaceList {
public:
    InterfaceList& add(const char* address, bool up = true)
    {
        planned_.push_back({address, up, Kind::Address});
        return *this;
    }
    InterfaceList& addWithoutAddress()
    {
        planned_.push_back({"", true, Kind::NoAddress});
        return *this;
    }
    InterfaceList& addOtherFamily()
    {
        planned_.push_back({"", true, Kind::OtherFamily});
        return *this;
    }

    const ifaddrs* link()
    {
        entries_.assign(planned_.size(), ifaddrs {});
        addresses_.assign(planned_.size(), sockaddr_storage {});
        for (size_t i = 0; i < planned_.size(); ++i) {
            const Planned& item = planned_[i];
            sockaddr_storage& storage = addresses_[i];
            if (item.kind == Kind::OtherFamily) {
                storage.ss_family = AF_UNIX;
            } else if (std::strchr(item.address, ':')) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
                in6->sin6_family = AF_INET6;
                EXPECT_EQ(inet_pton(AF_INET6, item.address, &in6->sin6_addr), 1) << item.address;
            } else if (item.kind == Kind::Address) {
                auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
                in4->sin_family = AF_INET;
                EXPECT_EQ(inet_pton(AF_INET, item.address, &in4->sin_addr), 1) << item.address;
            }
            ifaddrs& entry = entries_[i];
            entry.ifa_name = name_;
            entry.ifa_flags = item.up ? IFF_UP : 0;
            entry.ifa_addr = item.kind == Kind::NoAddress ? nullptr : reinterpret_cast<sockaddr*>(&storage);
            entry.ifa_next = i + 1 < planned_.size() ? &entries_[i + 1] : nullptr;
        }
        return entries_.empty() ? nullptr : entries_.data();
    }

private:
    enum class Kind { Address, NoAddress, OtherFamily };
    struct Planned {
        const char* address;
        bool up;
        Kind kind;
    };

    static inline char name_[] = "test0";
    std::vector<Planned> planned_;
    std::vector<ifaddrs> entries_;
    std::vector<sockaddr_storage> addresses_;
};

TEST(ProxyServerAddress, FormatsHostAndPort)
{
    struct Case {
        QString host;
        uint16_t port;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", 8888, "127.0.0.1:8888"}, {"::1", 8888, "[::1]:8888"},     {"2001:db8::5", 0, "[2001:db8::5]:0"},
        {"10.0.0.1", 65535, "10.0.0.1:65535"}, {"10.0.0.1", 80, "10.0.0.1:80"}, {"proxy.local", 7, "proxy.local:7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxyServerAddress::formattedAddress(c.host, c.port), c.expected) << c.host.toStdString();
}

TEST(ProxyServerAddress, ListsLoopbackOrNothing)
{
    EXPECT_TRUE(ProxyServerAddress::listeningAddresses(std::nullopt, true).isEmpty());
    EXPECT_TRUE(ProxyServerAddress::listeningAddresses(std::nullopt, false).isEmpty());
    EXPECT_EQ(ProxyServerAddress::listeningAddresses(8888, false), QStringList({"127.0.0.1:8888", "[::1]:8888"}));
}

TEST(ProxyServerAddress, ListsThisMachinesInterfacesOnAllInterfaces)
{
    const QStringList addresses = ProxyServerAddress::listeningAddresses(9090, true);
    ASSERT_FALSE(addresses.isEmpty());
    EXPECT_EQ(addresses.front(), "127.0.0.1:9090"); // the loopback interface is always up here
    EXPECT_EQ(QStringList(addresses).removeDuplicates(), 0);
    for (const QString& address : addresses) {
        EXPECT_TRUE(address.endsWith(":9090")) << address.toStdString();
        EXPECT_FALSE(address.toLower().startsWith("[fe80:")) << address.toStdString();
    }
}

TEST(ProxyServerAddress, OrdersFiltersAndDeduplicatesInterfaceAddresses)
{
    struct Case {
        const char* name;
        InterfaceList list;
        QStringList expected;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"loopback and one ethernet address",
         InterfaceList().add("127.0.0.1").add("::1").add("fe80::1").add("192.168.1.20").add("fe80::a00:27ff:fe4e:66a1"),
         {"127.0.0.1", "192.168.1.20", "::1"}});
    cases.push_back({"groups: loopback v4, v4, loopback v6, v6",
                     InterfaceList().add("2001:db8::1").add("::1").add("10.0.0.1").add("127.0.0.1"),
                     {"127.0.0.1", "10.0.0.1", "::1", "2001:db8::1"}});
    cases.push_back(
        {"digit runs compare by value",
         InterfaceList().add("10.0.0.10").add("10.0.0.9").add("9.1.1.1").add("2001:db8::10").add("2001:db8::9"),
         {"9.1.1.1", "10.0.0.9", "10.0.0.10", "2001:db8::9", "2001:db8::10"}});
    cases.push_back({"letters ignore case and sort after digits",
                     InterfaceList().add("2001:db8::b").add("2001:db8::a").add("2001:db8::2"),
                     {"2001:db8::2", "2001:db8::a", "2001:db8::b"}});
    cases.push_back({"an address on two interfaces is listed once",
                     InterfaceList().add("192.168.1.5").add("127.0.0.1").add("192.168.1.5").add("::1").add("::1"),
                     {"127.0.0.1", "192.168.1.5", "::1"}});
    cases.push_back({"down, addressless and other families are skipped",
                     InterfaceList()
                         .add("10.1.1.1", false)
                         .addWithoutAddress()
                         .addOtherFamily()
                         .add("10.2.2.2")
                         .add("2001:db8::7", false),
                     {"10.2.2.2"}});
    cases.push_back({"nothing kept falls back to loopback",
                     InterfaceList().add("fe80::1").add("10.1.1.1", false).addWithoutAddress(),
                     {"127.0.0.1", "::1"}});
    cases.push_back({"an empty list falls back to loopback", InterfaceList(), {"127.0.0.1", "::1"}});
    for (auto& c : cases)
        EXPECT_EQ(ProxyServerAddress::interfaceAddresses(c.list.link()), c.expected) << c.name;
}

} // namespace
} // namespace vardun
