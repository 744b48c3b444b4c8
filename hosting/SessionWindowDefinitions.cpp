#include "hosting/SessionWindowDefinitions.h"

#include "platform/Logger.h"

#include <arpa/inet.h>

namespace vardun {

#define VARDUN_SESSION_WINDOW_KEY(Type, name, ...)                                                                     \
    const SettingsKey<Type>& SessionWindowKeys::name()                                                                 \
    {                                                                                                                  \
        static const SettingsKey<Type> key(QStringLiteral(#name), QStringLiteral(#name), __VA_ARGS__);                 \
        return key;                                                                                                    \
    }

VARDUN_SESSION_WINDOW_KEY(OrderedSet<Application>, pinnedApplications, OrderedSet<Application> {})
VARDUN_SESSION_WINDOW_KEY(OrderedSet<QString>, pinnedClients, OrderedSet<QString> {})
VARDUN_SESSION_WINDOW_KEY(OrderedSet<QString>, pinnedRootHosts, OrderedSet<QString> {})
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchMatchCase, false)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchMatchWord, false)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchUseRegex, false)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchFilteredOnly, false)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInRequestURL, false)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInRequestHeader, true)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInRequestBody, true)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInResponseHeader, true)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInResponseBody, true)
VARDUN_SESSION_WINDOW_KEY(bool, sessionSearchInWebSocket, false)

#undef VARDUN_SESSION_WINDOW_KEY

namespace {

QStringList trimmedNonEmpty(const OrderedSet<QString>& values)
{
    QStringList result;
    for (const QString& value : values.elements()) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

// Dotted-decimal IPv4 or an IPv6 address, as the C library reads them
// (QHostAddress would also take "10.1" and the like).
bool isIPAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

} // namespace

QStringList loadPinnedClients()
{
    QStringList result;
    for (const QString& client : trimmedNonEmpty(SessionWindowKeys::pinnedClients().get())) {
        if (isIPAddress(client))
            result.append(client);
    }
    return result;
}

QStringList loadPinnedRootHosts()
{
    return trimmedNonEmpty(SessionWindowKeys::pinnedRootHosts().get());
}

std::optional<SessionContentTab> sessionContentTab(int rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<SessionContentTab>(rawValue);
}

const platform::Logger& sessionWindowLog()
{
    static const platform::Logger logger("Default");
    return logger;
}

} // namespace vardun
