#pragma once

// The five readiness checks of the "Get Ready" window, their states, the
// record behind each and the rules that turn a record into a state. Plain
// values; only the builders named so read the machine.

#include "core/services/HTTPProxyState.h"
#include "core/services/RulesDiagnostics.h"
#include "platform/PrivilegedHelperTool.h"
#include "shell/SystemProxyOverrideStatus.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class CACertificateManager;
class X509Certificate;

enum class StatusCheckID { proxyServer, caCertificate, helperTool, systemProxy, rules };

QString rawValue(StatusCheckID id);
std::optional<StatusCheckID> statusCheckID(const QString& rawValue);
QString statusCheckTitle(StatusCheckID id);

enum class StatusState { ready, warning, notReady, inactive, checking };

// "Ready", "Needs Attention", "Not Ready", "Inactive", "Checking".
QString statusStateLabel(StatusState state);

struct StatusCheck {
    StatusCheckID id;
    QString title;
    StatusState status;

    bool operator==(const StatusCheck&) const = default;
};

// Every check in window order, each `checking`.
const std::vector<StatusCheck>& initialStatusChecks();

struct ProxyServerStatus {
    bool isRunning = false;
    std::optional<quint16> listeningPort;
    bool listensOnAllInterfaces = false;
    QStringList listeningAddresses;
    std::optional<QString> errorDescription;

    ProxyServerStatus() = default;
    // The addresses are read from the machine's interfaces now.
    ProxyServerStatus(const HTTPProxyState& state, bool listensOnAllInterfaces);
    bool operator==(const ProxyServerStatus&) const = default;
};

struct CertificateAuthorityStatus {
    std::optional<QString> displayName;
    std::optional<QString> expirationDateString;
    bool isInstalled = false;
    bool isTrusted = false;
    bool isExpired = false;
    // Why there is no CA to look at (none was made yet, or it cannot be
    // read), or why its trust cannot be read (certutil missing or failing).
    std::optional<QString> failureDescription;
    // The NSS database the trust is looked up in.
    QString trustStoreLocation;

    // Reads the stored CA, on the main thread; `certificate` gets it when
    // its trust is still to be read. Never makes a CA: a missing one is
    // reported, and its fix is the user's to run. Never throws.
    static CertificateAuthorityStatus loadCertificate(CACertificateManager& manager,
                                                      std::shared_ptr<X509Certificate>& certificate);
    // Adds the trust of that CA (certutil): on any thread. Never throws.
    void readTrust(const CACertificateManager& manager, const X509Certificate& certificate);
    bool operator==(const CertificateAuthorityStatus&) const = default;
};

inline constexpr const char* kNoRootCertificateText = "No root certificate has been created yet.";

struct HelperToolStatus {
    platform::HelperRegistrationStatus serviceStatus = platform::HelperRegistrationStatus::notRegistered;
    // No systemd user manager: nothing is registered, Vardun starts the
    // helper itself when it needs it.
    bool startedByVardun = false;
    bool operator==(const HelperToolStatus&) const = default;
};

struct RulesDiagnosticEnvironmentIssueDisplayItem {
    QString filePath;
    std::optional<QString> position;
    QString message;

    explicit RulesDiagnosticEnvironmentIssueDisplayItem(const RulesDiagnosticEnvironmentIssue& issue);
    bool operator==(const RulesDiagnosticEnvironmentIssueDisplayItem&) const = default;
};

struct RulesDiagnosticRuleIssueDisplayItem {
    int id = 0;
    QString title;
    QString filePath;
    std::optional<QString> position;
    QString message;

    explicit RulesDiagnosticRuleIssueDisplayItem(const RulesDiagnosticRuleIssue& issue);
    bool operator==(const RulesDiagnosticRuleIssueDisplayItem&) const = default;
};

struct RulesStatus {
    std::optional<RulesDiagnostics> diagnostics;
    std::optional<QString> activeProfile;
    StatusState status = StatusState::checking;
    std::optional<RulesDiagnosticEnvironmentIssueDisplayItem> environmentIssue;
    std::vector<RulesDiagnosticRuleIssueDisplayItem> ruleIssues;

    RulesStatus() = default;
    explicit RulesStatus(const std::optional<RulesDiagnostics>& diagnostics);
    static StatusState state(const RulesDiagnostics& diagnostics);
    bool operator==(const RulesStatus&) const = default;
};

// The state each record gives its check.
StatusState checkState(const ProxyServerStatus& status);
StatusState checkState(const CertificateAuthorityStatus& status);
StatusState checkState(const HelperToolStatus& status);
StatusState checkState(const SystemProxyOverrideStatus& status);
StatusState rulesCheckState(bool isChecking, const RulesStatus& status);

} // namespace vardun
