#include "status_center/model/StatusChecks.h"

#include "core/services/CACertificateManager.h"
#include "core/services/ProxyServerAddress.h"
#include "foundation/alerts/ErrorDescription.h"
#include "platform/TrustStoreNss.h"

#include <QDir>

namespace vardun {

namespace {

struct CheckName {
    StatusCheckID id;
    const char* raw;
    const char* title;
};

constexpr CheckName kCheckNames[] = {
    {StatusCheckID::proxyServer, "proxyServer", "Proxy Server"},
    {StatusCheckID::caCertificate, "caCertificate", "CA Certificate"},
    {StatusCheckID::helperTool, "helperTool", "Helper Tool"},
    {StatusCheckID::systemProxy, "systemProxy", "System Proxy"},
    {StatusCheckID::rules, "rules", "Rules"},
};

QString environmentSubjectLabel(RulesDiagnosticEnvironmentIssueSubject subject)
{
    switch (subject) {
    case RulesDiagnosticEnvironmentIssueSubject::rulesRoot:
        return QStringLiteral("Rules root");
    case RulesDiagnosticEnvironmentIssueSubject::rootState:
        return QStringLiteral("Root state.toml");
    case RulesDiagnosticEnvironmentIssueSubject::activeProfile:
        return QStringLiteral("Active profile");
    case RulesDiagnosticEnvironmentIssueSubject::profileState:
        return QStringLiteral("Profile state.toml");
    }
    return {};
}

QString nssDatabaseLocation()
{
    // The store in use when it is an NSS database, else where one would be.
    const auto* nss = dynamic_cast<const platform::NssTrustStore*>(&platform::TrustStore::shared());
    const auto folder = nss ? nss->databaseDirectory() : platform::NssTrustStore::defaultDatabaseDirectory();
    return QDir::toNativeSeparators(QString::fromStdString(folder.string()));
}

} // namespace

QString rawValue(StatusCheckID id)
{
    return QLatin1String(kCheckNames[static_cast<int>(id)].raw);
}

std::optional<StatusCheckID> statusCheckID(const QString& rawValue)
{
    for (const auto& name : kCheckNames)
        if (rawValue == QLatin1String(name.raw))
            return name.id;
    return std::nullopt;
}

QString statusCheckTitle(StatusCheckID id)
{
    return QLatin1String(kCheckNames[static_cast<int>(id)].title);
}

QString statusStateLabel(StatusState state)
{
    switch (state) {
    case StatusState::ready:
        return QStringLiteral("Ready");
    case StatusState::warning:
        return QStringLiteral("Needs Attention");
    case StatusState::notReady:
        return QStringLiteral("Not Ready");
    case StatusState::inactive:
        return QStringLiteral("Inactive");
    case StatusState::checking:
        return QStringLiteral("Checking");
    }
    return {};
}

const std::vector<StatusCheck>& initialStatusChecks()
{
    static const std::vector<StatusCheck> checks = [] {
        std::vector<StatusCheck> list;
        for (const auto& name : kCheckNames)
            list.push_back({name.id, QLatin1String(name.title), StatusState::checking});
        return list;
    }();
    return checks;
}

ProxyServerStatus::ProxyServerStatus(const HTTPProxyState& state, bool allInterfaces)
    : isRunning(state.isRunning()), listeningPort(state.listeningPort()), listensOnAllInterfaces(allInterfaces)
{
    if (auto error = state.error())
        errorDescription = vardun::errorDescription(*error);
    listeningAddresses = ProxyServerAddress::listeningAddresses(
        listeningPort ? std::optional<uint16_t>(*listeningPort) : std::nullopt, allInterfaces);
}

CertificateAuthorityStatus CertificateAuthorityStatus::loadCertificate(CACertificateManager& manager,
                                                                       std::shared_ptr<X509Certificate>& certificate)
{
    CertificateAuthorityStatus status;
    status.trustStoreLocation = nssDatabaseLocation();
    certificate = nullptr;
    try {
        auto stored = manager.storedCertificate();
        if (!stored) {
            status.failureDescription = QLatin1String(kNoRootCertificateText);
            return status;
        }
        // Named even when its trust cannot be read.
        status.displayName = stored->displayName();
        status.expirationDateString = stored->expirationDateString();
        status.isExpired = stored->isExpired();
        certificate = std::move(stored);
    } catch (...) {
        status.failureDescription = errorDescription(std::current_exception());
    }
    return status;
}

void CertificateAuthorityStatus::readTrust(const CACertificateManager& manager, const X509Certificate& certificate)
{
    try {
        const CACertificateStatus flags = manager.fetchStatus(certificate);
        isInstalled = flags.contains(CACertificateStatus::installed());
        isTrusted = flags.contains(CACertificateStatus::trusted());
        isExpired = flags.contains(CACertificateStatus::expired());
    } catch (...) {
        failureDescription = errorDescription(std::current_exception());
    }
}

RulesDiagnosticEnvironmentIssueDisplayItem::RulesDiagnosticEnvironmentIssueDisplayItem(
    const RulesDiagnosticEnvironmentIssue& issue)
    : filePath(issue.path)
    , position(diagnosticPosition(issue.line, issue.column))
    , message(environmentSubjectLabel(issue.subject) + QStringLiteral(": ") + issue.message)
{
}

RulesDiagnosticRuleIssueDisplayItem::RulesDiagnosticRuleIssueDisplayItem(const RulesDiagnosticRuleIssue& issue)
    : id(issue.id), filePath(issue.path), position(diagnosticPosition(issue.line, issue.column))
{
    using Kind = RulesDiagnosticRuleIssueSubject::Kind;
    switch (issue.subject.kind()) {
    case Kind::generalRule:
        title = issue.subject.rule();
        message = diagnosticMessageText(issue.message);
        break;
    case Kind::rulesetState:
        title = QStringLiteral("Rule Set: ") + issue.subject.ruleset();
        message = QStringLiteral("state.toml: ") + issue.message;
        break;
    case Kind::standaloneRule:
        title = issue.subject.ruleset() + QStringLiteral("  \u276F  ") + issue.subject.rule();
        message = diagnosticMessageText(issue.message);
        break;
    }
}

RulesStatus::RulesStatus(const std::optional<RulesDiagnostics>& result)
{
    if (!result)
        return;
    diagnostics = result;
    activeProfile = result->activeProfile;
    status = state(*result);
    if (result->environmentIssue)
        environmentIssue.emplace(*result->environmentIssue);
    for (const auto& issue : result->ruleIssues)
        ruleIssues.emplace_back(issue);
}

StatusState RulesStatus::state(const RulesDiagnostics& diagnostics)
{
    if (diagnostics.isOK)
        return StatusState::ready;
    return diagnostics.environmentIssue ? StatusState::notReady : StatusState::warning;
}

StatusState checkState(const ProxyServerStatus& status)
{
    return status.isRunning ? StatusState::ready : StatusState::notReady;
}

StatusState checkState(const CertificateAuthorityStatus& status)
{
    if (status.failureDescription)
        return StatusState::notReady;
    if (status.isInstalled && status.isTrusted)
        return status.isExpired ? StatusState::warning : StatusState::ready;
    return StatusState::notReady;
}

StatusState checkState(const HelperToolStatus& status)
{
    return status.serviceStatus == platform::HelperRegistrationStatus::enabled ? StatusState::ready
                                                                               : StatusState::notReady;
}

StatusState checkState(const SystemProxyOverrideStatus& status)
{
    if (!status.httpProxyState.isRunning() || !status.systemProxyStatus)
        return StatusState::notReady;
    switch (status.systemProxyStatus->matchState) {
    case SystemProxyMatchState::partial:
    case SystemProxyMatchState::conflict:
        return StatusState::warning;
    case SystemProxyMatchState::none:
        return status.systemProxyStatus->isEnabled ? StatusState::notReady : StatusState::inactive;
    case SystemProxyMatchState::full:
        return StatusState::ready;
    }
    return StatusState::notReady;
}

StatusState rulesCheckState(bool isChecking, const RulesStatus& status)
{
    return isChecking ? StatusState::checking : status.status;
}

} // namespace vardun
