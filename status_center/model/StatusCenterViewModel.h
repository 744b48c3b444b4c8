#pragma once

// What the "Get Ready" window shows: the five checks and their records,
// kept current by following the listener, the root CA, the desktop's proxy
// settings and the application's activation. What takes a program to read
// is read off the main thread and shown when it arrives: the rules
// diagnostics, the CA's trust (certutil) on a queue of the model's, the
// helper's registration (systemctl) through its monitor. Main thread, but
// for those reads themselves.

#include "core/services/CACertificateManager.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "shell/SystemProxyController.h"
#include "status_center/model/StatusChecks.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vardun {

class HelperStatusMonitor;
class Scheduler;
class SerialQueue;

// Where the model reads and changes what it shows; the application's by
// default, a test's own in tests.
struct StatusCenterServices {
    std::function<HTTPProxyState()> httpProxyState;
    Publisher<HTTPProxyState> httpProxyStateChanges {[](Subscriber<HTTPProxyState>) { return AnyCancellable(); }};
    std::function<bool()> listensOnAllInterfaces;
    CACertificateManager* certificateManager = nullptr;
    // The helper's registration as last read; not owned.
    HelperStatusMonitor* helperStatus = nullptr;
    // No systemd user manager: the application starts the helper itself.
    bool helperStartedByVardun = false;
    // Enables the helper's units again after the user disabled them.
    std::function<platform::HelperInstallOutcome()> enableHelper;
    std::function<SystemProxyOverrideStatus()> loadSystemProxyStatus;
    // Fires once the desktop's proxy settings settled after a change.
    Publisher<std::monostate> systemProxySettingsChanges {[](Subscriber<std::monostate>) { return AnyCancellable(); }};
    std::function<SystemProxyActionResult(const std::optional<SystemProxyStatus>&)> toggleSystemProxy;
    std::function<std::filesystem::path()> rulesRoot;
    // Blocking; run on the diagnostics queue.
    std::function<RulesDiagnostics(const std::filesystem::path&)> loadRulesDiagnostics;
    // Throws the engine's error.
    std::function<RulesFilesystemRepairResult(const std::filesystem::path&)> repairRules;
    // A result shows no sooner than this after its run started, so that a
    // quick check is seen to happen.
    std::chrono::milliseconds minimumRulesCheckDuration {800};
    // The clock that minimum runs on, and where a result waits it out: the
    // main loop's when null. Not owned.
    Scheduler* rulesCheckScheduler = nullptr;

    static StatusCenterServices application();
};

// The alert a rules repair leaves to show.
struct RulesEnvironmentRepairAlert {
    QString title;
    QString message;
    bool operator==(const RulesEnvironmentRepairAlert&) const = default;
};

class StatusCenterViewModel final : public QObject {
    Q_OBJECT

public:
    explicit StatusCenterViewModel(StatusCenterServices services = StatusCenterServices::application(),
                                   QObject* parent = nullptr);
    ~StatusCenterViewModel() override;

    const std::vector<StatusCheck>& checks() const { return checks_; }
    StatusState state(StatusCheckID id) const;
    const ProxyServerStatus& proxyServerStatus() const { return proxyServerStatus_; }
    const CertificateAuthorityStatus& caCertificateStatus() const { return caCertificateStatus_; }
    const HelperToolStatus& helperToolStatus() const { return helperToolStatus_; }
    const SystemProxyOverrideStatus& systemProxyStatus() const { return systemProxyStatus_; }
    const RulesStatus& rulesStatus() const { return rulesStatus_; }
    bool isCheckingRules() const { return isCheckingRules_; }
    bool hasCheckedRules() const { return hasCheckedRules_; }
    // A read of the CA's trust has not answered yet.
    bool isReadingTrust() const { return trustShown_ < trustReads_; }

    void refreshProxyServerStatus();
    // The stored CA at once, its trust when read (until then the card
    // keeps what it showed).
    void refreshCACertificateStatus();
    // Asks the helper's monitor again; the card follows its answer.
    void refreshHelperToolStatus();
    void refreshSystemProxyStatus();
    // The four above, in that order.
    void refreshStatuses();
    // The application came to the front: the user may have changed the
    // helper or the desktop's settings meanwhile.
    void applicationDidBecomeActive();

    // Starts a run unless one is in flight (then the call is dropped).
    void runRulesDiagnostics();

    // The fixes the details offer. Each rethrows the failure for the caller
    // to show, after the record it touched was read again.
    // Takes the system proxy over, or gives it back on a full match.
    void toggleSystemProxy();
    // Adds the stored CA to the NSS database, trusted.
    void trustCertificate();
    // Enables the helper's units; the failure's detail, if any.
    std::optional<QString> enableHelper();
    // Repairs the rules folder; the alert to show, if any. A repair that
    // succeeded checks the rules again.
    std::optional<RulesEnvironmentRepairAlert> repairRulesEnvironment();

signals:
    void checksChanged();
    void proxyServerStatusChanged();
    void caCertificateStatusChanged();
    void helperToolStatusChanged();
    void systemProxyStatusChanged();
    void rulesStatusChanged();
    void isCheckingRulesChanged();
    void hasCheckedRulesChanged();

private:
    void setCheckState(StatusCheckID id, StatusState state);
    void showCACertificateStatus(CertificateAuthorityStatus status);
    void showHelperToolStatus();
    void updateRulesCheck();
    void completeRulesRun(RulesDiagnostics diagnostics);

    StatusCenterServices services_;
    std::vector<StatusCheck> checks_ = initialStatusChecks();
    ProxyServerStatus proxyServerStatus_;
    CertificateAuthorityStatus caCertificateStatus_;
    HelperToolStatus helperToolStatus_;
    SystemProxyOverrideStatus systemProxyStatus_;
    RulesStatus rulesStatus_;
    bool isCheckingRules_ = false;
    bool hasCheckedRules_ = false;

    std::unique_ptr<SerialQueue> rulesDiagnosticsQueue_;
    std::unique_ptr<SerialQueue> trustQueue_;
    // Reads of the trust are numbered: only the latest one is shown.
    std::uint64_t trustReads_ = 0;
    std::uint64_t trustShown_ = 0;
    // Lets a completion on the main loop tell whether the model is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    AnyCancellable httpProxyStateSubscription_;
    AnyCancellable caCertificateChangeSubscription_;
    AnyCancellable systemProxySettingsSubscription_;
};

} // namespace vardun
