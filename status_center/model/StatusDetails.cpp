#include "status_center/model/StatusDetails.h"

#include "shell/SystemProxyController.h"

#include <QDir>

namespace vardun {

namespace {

QString homeShortened(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

ProxyServerDetails proxyServerDetails(const ProxyServerStatus& status)
{
    ProxyServerDetails details;
    if (status.isRunning) {
        details.facts.push_back({QStringLiteral("Bind"), status.listensOnAllInterfaces
                                                             ? QStringLiteral("All Interfaces")
                                                             : QStringLiteral("Loopback")});
        bool first = true;
        for (const QString& address : status.listeningAddresses) {
            details.facts.push_back({first ? QStringLiteral("Listening Addresses") : QString(), address, true});
            first = false;
        }
    } else if (status.errorDescription && !status.errorDescription->isEmpty()) {
        details.sentence = *status.errorDescription;
        details.offersSettings = true;
    } else {
        details.sentence = QStringLiteral("HTTP Proxy is not running.");
    }
    return details;
}

CACertificateDetails caCertificateDetails(const CertificateAuthorityStatus& status)
{
    CACertificateDetails details;
    QString state;
    if (status.failureDescription)
        state = *status.failureDescription;
    else if (!status.isInstalled)
        state = QStringLiteral("Not Installed");
    else if (!status.isTrusted)
        state = QStringLiteral("Not Trusted");
    else if (status.isExpired)
        state = QStringLiteral("Expired");
    else
        state = QStringLiteral("Trusted");
    details.facts.push_back({QStringLiteral("Status"), state});
    if (status.displayName)
        details.facts.push_back({QStringLiteral("Name"), *status.displayName});
    if (status.expirationDateString)
        details.facts.push_back({QStringLiteral("Expires"), *status.expirationDateString});

    const QString store = homeShortened(status.trustStoreLocation);
    if (!status.failureDescription && !(status.isInstalled && status.isTrusted))
        details.trustButtonTitle = status.isInstalled ? QStringLiteral("Trust") : QStringLiteral("Install");
    QString where;
    if (status.failureDescription)
        where = QStringLiteral("Vardun trusts its root certificate through the NSS database at %1, which "
                               "Chromium-based browsers read.")
                    .arg(store);
    else if (status.isInstalled && status.isTrusted)
        where = QStringLiteral("Trusted in the NSS database at %1, which Chromium-based browsers read.").arg(store);
    else
        where = QStringLiteral("“%1” adds it to the NSS database at %2, which Chromium-based browsers read.")
                    .arg(*details.trustButtonTitle, store);
    details.trustNote = where + QStringLiteral(" Firefox keeps its own certificate store.");
    return details;
}

HelperToolDetails helperToolDetails(const HelperToolStatus& status)
{
    using S = platform::HelperRegistrationStatus;
    switch (status.serviceStatus) {
    case S::notRegistered:
        // A daemon of the user's own: it changes only this user's desktop.
        return {QStringLiteral("Helper Tool is not installed. It lets Vardun change your desktop's proxy settings "
                               "and gives you back your own when Vardun quits."),
                false};
    case S::enabled:
        // Without a service manager nothing was installed or enabled.
        if (status.startedByVardun)
            return {QStringLiteral("Helper Tool is ready. Without a systemd user manager, Vardun starts it when "
                                   "needed."),
                    false};
        return {QStringLiteral("Helper Tool is installed and enabled."), false};
    case S::requiresApproval:
        return {QStringLiteral("Helper Tool is installed, but its systemd user units are disabled."), true};
    case S::notFound:
        return {QStringLiteral("Helper Tool cannot be found."), false};
    }
    return {QStringLiteral("Helper Tool is not ready."), false};
}

SystemProxyDetails systemProxyDetails(const SystemProxyOverrideStatus& status)
{
    SystemProxyDetails details;
    const auto& proxy = status.systemProxyStatus;
    if (!status.httpProxyState.isRunning())
        details.message = QStringLiteral("Vardun's HTTP Proxy is not running.");
    else if (!proxy)
        // Only a desktop without proxy settings leaves a running listener
        // without a status.
        details.message = QStringLiteral("System Proxy status is unavailable. ")
                          + QString::fromUtf8(kSystemProxyUnavailableText);
    else {
        switch (proxy->matchState) {
        case SystemProxyMatchState::none:
            details.message = proxy->isEnabled ? QStringLiteral("System Proxy is configured for another proxy.")
                                               : QStringLiteral("System Proxy is not configured.");
            break;
        case SystemProxyMatchState::partial:
            details.message = QStringLiteral("System Proxy is partially configured for Vardun.");
            break;
        case SystemProxyMatchState::conflict:
            details.message = QStringLiteral("System Proxy has conflicting settings.");
            break;
        case SystemProxyMatchState::full:
            details.message = QStringLiteral("System Proxy is configured for Vardun.");
            break;
        }
    }
    if (status.canUpdateSystemProxySettings)
        details.buttonTitle = proxy && proxy->matchState == SystemProxyMatchState::full
                                  ? QStringLiteral("Restore System Proxy")
                                  : QStringLiteral("Use as System Proxy");
    return details;
}

} // namespace vardun
