#include "core/services/ProxyServerAddress.h"

#include "core/handles/Utf8Text.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vardun {

namespace {

QStringList loopbackHosts()
{
    return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
}

qsizetype digitRunEnd(const QString& text, qsizetype from)
{
    while (from < text.size() && text.at(from).isDigit())
        ++from;
    return from;
}

// The order a file browser shows names in: case-insensitive, with runs of
// digits compared by value, so "10.0.0.9" comes before "10.0.0.10".
// QCollator's numeric mode would do this too, but only with ICU, and its
// order then depends on the locale the tests run under.
int compareLikeFileNames(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype endA = digitRunEnd(a, i);
            const qsizetype endB = digitRunEnd(b, j);
            qsizetype startA = i;
            qsizetype startB = j;
            while (startA + 1 < endA && a.at(startA).digitValue() == 0)
                ++startA;
            while (startB + 1 < endB && b.at(startB).digitValue() == 0)
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            for (qsizetype k = 0; k < lengthA; ++k) {
                const int da = a.at(startA + k).digitValue();
                const int db = b.at(startB + k).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        const char16_t ca = a.at(i).toCaseFolded().unicode();
        const char16_t cb = b.at(j).toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Equal under folding ("FE80" and "fe80"): fall back to the exact text so
    // the order does not depend on the system's.
    return QString::compare(a, b);
}

int groupOf(const QString& host)
{
    if (host == QLatin1String("127.0.0.1"))
        return 0;
    if (!host.contains(QLatin1Char(':')))
        return 1;
    if (host == QLatin1String("::1"))
        return 2;
    return 3;
}

std::optional<QString> numericHost(const sockaddr* address)
{
    socklen_t length = 0;
    if (address->sa_family == AF_INET)
        length = sizeof(sockaddr_in);
    else if (address->sa_family == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return std::nullopt;
    char host[1025];
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return decodeUtf8Lossy(host, static_cast<qsizetype>(strnlen(host, sizeof host)));
}

} // namespace

QString ProxyServerAddress::formattedAddress(const QString& host, uint16_t port)
{
    if (host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + host + QLatin1String("]:") + QString::number(port);
    return host + QLatin1Char(':') + QString::number(port);
}

QStringList ProxyServerAddress::listeningAddresses(std::optional<uint16_t> port, bool listensOnAllInterfaces)
{
    if (!port)
        return {};
    const QStringList hosts = listensOnAllInterfaces ? interfaceAddresses() : loopbackHosts();
    QStringList addresses;
    addresses.reserve(hosts.size());
    for (const QString& host : hosts)
        addresses.append(formattedAddress(host, *port));
    return addresses;
}

QStringList ProxyServerAddress::interfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return loopbackHosts();
    QStringList hosts;
    try {
        hosts = interfaceAddresses(list);
    } catch (...) {
        freeifaddrs(list);
        throw;
    }
    freeifaddrs(list);
    return hosts;
}

QStringList ProxyServerAddress::interfaceAddresses(const struct ifaddrs* list)
{
    QStringList kept;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr)
            continue;
        const std::optional<QString> host = numericHost(entry->ifa_addr);
        if (!host || host->isEmpty() || host->toLower().startsWith(QLatin1String("fe80:")))
            continue;
        if (!kept.contains(*host))
            kept.append(*host);
    }
    if (kept.isEmpty())
        return loopbackHosts();
    std::stable_sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) {
        const int groupA = groupOf(a);
        const int groupB = groupOf(b);
        if (groupA != groupB)
            return groupA < groupB;
        return compareLikeFileNames(a, b) < 0;
    });
    return kept;
}

} // namespace vardun
