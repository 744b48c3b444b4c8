#include "status_center/model/StatusCenterViewModel.h"

#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/SerialQueue.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/SystemProxySettingsWatcher.h"
#include "shell/HelperStatusMonitor.h"

#include <QUrl>

namespace vardun {

namespace {

QUrl rulesRootURL(const std::filesystem::path& root)
{
    return QUrl::fromLocalFile(QString::fromStdString(root.string()));
}

QString capitalizedDescription(const QString& text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

} // namespace

StatusCenterServices StatusCenterServices::application()
{
    StatusCenterServices services;
    services.httpProxyState = [] { return ProxiesController::shared().httpProxyState(); };
    services.httpProxyStateChanges = ProxiesController::shared().httpProxyStateChanges();
    services.listensOnAllInterfaces = [] { return Keys::httpProxyListenOnAllInterfaces().get(); };
    services.certificateManager = &CACertificateManager::shared();
    services.helperStatus = &HelperStatusMonitor::shared();
    services.helperStartedByVardun = platform::PrivilegedHelperTool::shared().startsHelperItself();
    services.enableHelper = [] { return platform::PrivilegedHelperTool::shared().install(); };
    services.loadSystemProxyStatus = [] { return SystemProxyOverrideStatus::load(); };
    // The desktop's settings are watched while the model is subscribed.
    services.systemProxySettingsChanges = Publisher<std::monostate>([](Subscriber<std::monostate> subscriber) {
        auto watcher = std::make_shared<platform::SystemProxySettingsWatcher>([subscriber] {
            if (subscriber.onValue)
                subscriber.onValue(std::monostate {});
        });
        watcher->start();
        return AnyCancellable([watcher] { watcher->stop(); });
    });
    services.toggleSystemProxy = [](const std::optional<SystemProxyStatus>& status) {
        return SystemProxyController::shared().toggle(status);
    };
    services.rulesRoot = [] { return RulesStorageLocation::rulesRootDirectory(); };
    services.loadRulesDiagnostics = [](const std::filesystem::path& root) {
        return RulesDiagnosticsLoader::load(rulesRootURL(root));
    };
    services.repairRules = [](const std::filesystem::path& root) {
        return RulesFilesystemRepair::repair(rulesRootURL(root), RulesFilesystemRepairScope::environment);
    };
    return services;
}

StatusCenterViewModel::StatusCenterViewModel(StatusCenterServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , rulesDiagnosticsQueue_(std::make_unique<SerialQueue>("rules-diagnostics"))
    , trustQueue_(std::make_unique<SerialQueue>("ca-trust"))
{
    if (services_.helperStatus)
        connect(services_.helperStatus, &HelperStatusMonitor::statusChanged, this, [this] {
            showHelperToolStatus();
            // Whether the system proxy can be changed follows the helper.
            refreshSystemProxyStatus();
        });
    refreshStatuses();

    // The values are not used: each refresh reads the state again. The
    // publishers may send on any thread, so everything comes to the main loop.
    std::weak_ptr<int> alive = alive_;
    auto onMain = [this, alive](std::function<void(StatusCenterViewModel&)> action) {
        return [this, alive, action](const auto&) {
            CustomScheduler::main().schedule([this, alive, action] {
                if (alive.lock())
                    action(*this);
            });
        };
    };
    httpProxyStateSubscription_ = services_.httpProxyStateChanges.sink(onMain([](StatusCenterViewModel& model) {
        model.refreshProxyServerStatus();
        model.refreshSystemProxyStatus();
    }));
    if (services_.certificateManager)
        caCertificateChangeSubscription_ = services_.certificateManager->certificateChanges().sink(
            onMain([](StatusCenterViewModel& model) { model.refreshCACertificateStatus(); }));
    systemProxySettingsSubscription_ = services_.systemProxySettingsChanges.sink(
        onMain([](StatusCenterViewModel& model) { model.refreshSystemProxyStatus(); }));
}

StatusCenterViewModel::~StatusCenterViewModel()
{
    alive_.reset();
    httpProxyStateSubscription_.cancel();
    caCertificateChangeSubscription_.cancel();
    systemProxySettingsSubscription_.cancel();
    // Wait for a run or read in flight; its completion finds the model gone.
    rulesDiagnosticsQueue_.reset();
    trustQueue_.reset();
}

StatusState StatusCenterViewModel::state(StatusCheckID id) const
{
    for (const auto& check : checks_)
        if (check.id == id)
            return check.status;
    return StatusState::checking;
}

void StatusCenterViewModel::setCheckState(StatusCheckID id, StatusState state)
{
    std::vector<StatusCheck> checks = checks_;
    for (auto& check : checks)
        if (check.id == id)
            check.status = state;
    checks_ = std::move(checks);
    emit checksChanged();
}

void StatusCenterViewModel::refreshProxyServerStatus()
{
    proxyServerStatus_ = ProxyServerStatus(services_.httpProxyState(), services_.listensOnAllInterfaces());
    emit proxyServerStatusChanged();
    setCheckState(StatusCheckID::proxyServer, checkState(proxyServerStatus_));
}

void StatusCenterViewModel::refreshCACertificateStatus()
{
    const std::uint64_t read = ++trustReads_;
    CACertificateManager* manager = services_.certificateManager;
    if (!manager) {
        showCACertificateStatus({});
        return;
    }
    std::shared_ptr<X509Certificate> certificate;
    CertificateAuthorityStatus status = CertificateAuthorityStatus::loadCertificate(*manager, certificate);
    if (!certificate) {
        showCACertificateStatus(std::move(status));
        return;
    }
    std::weak_ptr<int> alive = alive_;
    trustQueue_->async([this, alive, read, manager, certificate, status]() mutable {
        status.readTrust(*manager, *certificate);
        CustomScheduler::main().schedule([this, alive, read, status = std::move(status)]() mutable {
            if (alive.lock() && read == trustReads_)
                showCACertificateStatus(std::move(status));
        });
    });
}

void StatusCenterViewModel::showCACertificateStatus(CertificateAuthorityStatus status)
{
    caCertificateStatus_ = std::move(status);
    trustShown_ = trustReads_;
    emit caCertificateStatusChanged();
    setCheckState(StatusCheckID::caCertificate, checkState(caCertificateStatus_));
}

void StatusCenterViewModel::refreshHelperToolStatus()
{
    if (!services_.helperStatus)
        return;
    showHelperToolStatus();
    services_.helperStatus->refresh();
}

void StatusCenterViewModel::showHelperToolStatus()
{
    // "Checking" until the first answer.
    const auto status = services_.helperStatus ? services_.helperStatus->status() : std::nullopt;
    if (!status)
        return;
    helperToolStatus_ = HelperToolStatus {*status, services_.helperStartedByVardun};
    emit helperToolStatusChanged();
    setCheckState(StatusCheckID::helperTool, checkState(helperToolStatus_));
}

void StatusCenterViewModel::refreshSystemProxyStatus()
{
    systemProxyStatus_ = services_.loadSystemProxyStatus();
    emit systemProxyStatusChanged();
    setCheckState(StatusCheckID::systemProxy, checkState(systemProxyStatus_));
}

void StatusCenterViewModel::refreshStatuses()
{
    refreshProxyServerStatus();
    refreshCACertificateStatus();
    refreshHelperToolStatus();
    refreshSystemProxyStatus();
}

void StatusCenterViewModel::applicationDidBecomeActive()
{
    refreshHelperToolStatus();
    refreshSystemProxyStatus();
}

void StatusCenterViewModel::updateRulesCheck()
{
    setCheckState(StatusCheckID::rules, rulesCheckState(isCheckingRules_, rulesStatus_));
}

void StatusCenterViewModel::runRulesDiagnostics()
{
    if (isCheckingRules_)
        return;
    isCheckingRules_ = true;
    emit isCheckingRulesChanged();
    updateRulesCheck();

    Scheduler* scheduler = services_.rulesCheckScheduler ? services_.rulesCheckScheduler : &CustomScheduler::main();
    const auto started = scheduler->now();
    const std::filesystem::path root = services_.rulesRoot();
    const auto minimum = services_.minimumRulesCheckDuration;
    auto load = services_.loadRulesDiagnostics;
    std::weak_ptr<int> alive = alive_;
    rulesDiagnosticsQueue_->async([this, alive, root, load, started, minimum, scheduler] {
        auto diagnostics = std::make_shared<RulesDiagnostics>(load(root));
        auto complete = [this, alive, diagnostics] {
            if (alive.lock())
                completeRulesRun(std::move(*diagnostics));
        };
        // Not shown before the minimum is up, however quick the run was.
        const auto due = started + minimum;
        if (scheduler->now() < due)
            scheduler->scheduleAfter(due, Scheduler::Stride::zero(), complete);
        else
            scheduler->schedule(complete);
    });
}

void StatusCenterViewModel::completeRulesRun(RulesDiagnostics diagnostics)
{
    if (!hasCheckedRules_) {
        hasCheckedRules_ = true;
        emit hasCheckedRulesChanged();
    }
    isCheckingRules_ = false;
    emit isCheckingRulesChanged();
    RulesStatus status {std::optional<RulesDiagnostics>(std::move(diagnostics))};
    if (!(status == rulesStatus_)) {
        rulesStatus_ = std::move(status);
        emit rulesStatusChanged();
    }
    updateRulesCheck();
}

void StatusCenterViewModel::toggleSystemProxy()
{
    // The section shows the state after the attempt, whether it failed or not.
    try {
        services_.toggleSystemProxy(systemProxyStatus_.systemProxyStatus);
    } catch (...) {
        refreshSystemProxyStatus();
        throw;
    }
    refreshSystemProxyStatus();
}

void StatusCenterViewModel::trustCertificate()
{
    auto* manager = services_.certificateManager;
    try {
        const auto certificate = manager ? manager->storedCertificate() : nullptr;
        if (!certificate)
            throw std::runtime_error(kNoRootCertificateText);
        manager->installCertificate(*certificate);
    } catch (...) {
        refreshCACertificateStatus();
        throw;
    }
    refreshCACertificateStatus();
}

std::optional<QString> StatusCenterViewModel::enableHelper()
{
    const platform::HelperInstallOutcome outcome = services_.enableHelper();
    // What the enable left, before its failure is told.
    if (services_.helperStatus)
        services_.helperStatus->readNow();
    showHelperToolStatus();
    refreshSystemProxyStatus();
    switch (outcome.alert) {
    case platform::HelperInstallOutcome::Alert::none:
        return std::nullopt;
    case platform::HelperInstallOutcome::Alert::approval: {
        // A masked service keeps the socket from starting it: all three go.
        const QString state = QStringLiteral("The helper's systemd user units are disabled or masked. Unmask them "
                                             "with “systemctl --user unmask %1 %2 %3” and try again.")
                                  .arg(QLatin1String(helper::kHelperSocketUnit),
                                       QLatin1String(helper::kHelperServiceUnit),
                                       QLatin1String(helper::kHelperRestoreUnit));
        if (outcome.detail.empty())
            return state;
        return QString::fromStdString(outcome.detail) + QLatin1Char(' ') + state;
    }
    case platform::HelperInstallOutcome::Alert::failure:
        return QString::fromStdString(outcome.detail);
    }
    return std::nullopt;
}

std::optional<RulesEnvironmentRepairAlert> StatusCenterViewModel::repairRulesEnvironment()
{
    RulesFilesystemRepairResult result;
    try {
        result = services_.repairRules(services_.rulesRoot());
    } catch (...) {
        // The issue and its "Repair" stay on screen: no new run.
        return RulesEnvironmentRepairAlert {QStringLiteral("Could not repair rules environment"),
                                            capitalizedDescription(errorDescription(std::current_exception()))};
    }
    runRulesDiagnostics();
    if (result.changed)
        return std::nullopt;
    return RulesEnvironmentRepairAlert {
        QStringLiteral("No repairs were applied"),
        QStringLiteral("The rules environment did not require any filesystem changes.")};
}

} // namespace vardun

#include "moc_StatusCenterViewModel.cpp"
