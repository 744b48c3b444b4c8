#include "shell/SystemProxyKeeper.h"

#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/utils/Subject.h"
#include "platform/Logger.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/HelperStatusMonitor.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyErrorAlert.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <stdexcept>
#include <utility>

namespace vardun {

SystemProxyKeeperServices SystemProxyKeeperServices::application(AlertPresenter& alerts)
{
    SystemProxyKeeperServices services;
    services.httpProxyStateChanges = ProxiesController::shared().httpProxyStateChanges();
    services.overrideOnLaunch = [] { return Keys::overrideSystemProxySettingsOnLaunch().get(); };
    services.helperEnabled = [] {
        return HelperStatusMonitor::shared().readNow() == platform::HelperRegistrationStatus::enabled;
    };
    services.systemProxyAvailable = [] { return platform::desktopProxySettingsAvailable(); };
    services.apply = [] { SystemProxyController::shared().apply(); };
    services.restore = [] { SystemProxyController::shared().restore(); };
    services.showError = [&alerts](const std::exception_ptr& error) {
        SystemProxyErrorAlert::showUpdateError(alerts, error);
    };
    services.httpProxyState = [] { return ProxiesController::shared().httpProxyState(); };
    services.check = [](quint16 port) { return platform::SystemProxyStatusChecker::check("127.0.0.1", port); };
    services.appliedByHelper = [] { return platform::SystemProxyConfigurator::shared().holdsAppliedSettings(); };
    services.showStalePort = [&alerts](quint16 oldPort, quint16 newPort) {
        SystemProxyErrorAlert::showStalePort(alerts, oldPort, newPort);
    };
    services.helperSessionEnds = applicationHelperSessionEnds();
    services.showHelperKeepsEnding = [&alerts] {
        SystemProxyErrorAlert::showHelperKeepsEnding(
            alerts, QString::fromStdString(platform::PrivilegedHelperTool::shared().whereHelperLogs()));
    };
    services.reapply = [] { SystemProxyController::shared().applySystemProxySettings(); };
    services.takeLeftAsChanged = [] { return platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(); };
    services.showLeftAsChanged = [&alerts](const helper::SystemProxyConfigsRestored& restored) {
        SystemProxyErrorAlert::showLeftAsChanged(alerts, restored);
    };
    return services;
}

Publisher<bool> helperSessionEnds(platform::SystemProxyConfigurator& configurator, QObject& context)
{
    auto ends = std::make_shared<PassthroughSubject<bool>>();
    QPointer<QObject> target = &context;
    configurator.setSessionEndHandler([&configurator, ends, target] {
        // Told on the configurator's thread; the session is dropped where
        // the requests are made.
        QMetaObject::invokeMethod(
            target.data(), [&configurator, ends] { ends->send(configurator.dropEndedSession()); },
            Qt::QueuedConnection);
    });
    return ends->publisher();
}

Publisher<bool> applicationHelperSessionEnds()
{
    // Made with the application, which outlives the keeper.
    Q_ASSERT(QCoreApplication::instance());
    static const Publisher<bool> ends = helperSessionEnds(platform::SystemProxyConfigurator::shared(),
                                                          *QCoreApplication::instance());
    return ends;
}

SystemProxyKeeper::SystemProxyKeeper(SystemProxyKeeperServices services) : services_(std::move(services)) {}

void SystemProxyKeeper::start()
{
    // The old subscription ends before the new one starts: never two.
    httpProxyStateSubscription_.reset();
    listeningPort_ = services_.httpProxyState ? services_.httpProxyState().listeningPort() : std::nullopt;
    httpProxyStateSubscription_ = services_.httpProxyStateChanges.sink(
        [this](const HTTPProxyState& state) { handle(state); });
    helperSessionEndSubscription_.reset();
    helperSessionEndSubscription_ = services_.helperSessionEnds.sink(
        [this](const bool& heldApplied) { handleHelperEnd(heldApplied); });
}

void SystemProxyKeeper::stop()
{
    httpProxyStateSubscription_.reset();
    helperSessionEndSubscription_.reset();
}

void SystemProxyKeeper::handleHelperEnd(bool heldApplied)
{
    if (!heldApplied || !listeningPort_ || !services_.reapply)
        return;
    // A helper stopped on purpose gave the user's settings back before it
    // went, and one the user overrode has nothing to keep: only a desktop
    // that still points at this listener lost its way back. The helper the
    // apply starts gives the dead one's backup back first, then takes the
    // desktop over afresh.
    const platform::Logger log(platform::LogCategory::defaultCategory);
    if (!services_.check || services_.check(*listeningPort_).matchState != platform::SystemProxyMatchState::full) {
        log.notice(kHelperEndedNothingToKeepMessage);
        // A stopped helper gave the settings back as it went, but for what
        // the user changed meanwhile.
        if (services_.takeLeftAsChanged) {
            const auto restored = services_.takeLeftAsChanged();
            if (restored && services_.showLeftAsChanged)
                services_.showLeftAsChanged(*restored);
        }
        return;
    }
    // A helper that dies after each apply would be restarted for ever.
    const auto now = services_.now ? services_.now() : std::chrono::steady_clock::now();
    if (lastRestart_ && now - *lastRestart_ < kHelperRestartInterval) {
        log.error(kHelperKeepsEndingText);
        if (services_.showHelperKeepsEnding)
            services_.showHelperKeepsEnding();
        return;
    }
    lastRestart_ = now;
    try {
        services_.reapply();
        log.notice(kSystemProxyTakenOverAgainMessage);
        // The new helper gave the dead one's backup back before it took the
        // desktop over again: what the user changed meanwhile is among the
        // originals it keeps now, nothing to tell.
        if (services_.takeLeftAsChanged)
            services_.takeLeftAsChanged();
    } catch (...) {
        log.error("The helper ended holding the system proxy, and a new one could not take it over: "
                  + errorDescription(std::current_exception()).toStdString());
        services_.showError(std::current_exception());
    }
}

void SystemProxyKeeper::handle(const HTTPProxyState& state)
{
    const std::optional<quint16> previousPort = std::exchange(listeningPort_, state.listeningPort());
    // Start-up says so once, where the user asked for the take-over.
    if (services_.systemProxyAvailable && !services_.systemProxyAvailable())
        return;
    try {
        if (state.isRunning()) {
            if (services_.overrideOnLaunch())
                services_.apply();
            else if (previousPort && *previousPort != *state.listeningPort())
                followPortChange(*previousPort, *state.listeningPort());
        } else if (services_.helperEnabled()) {
            // Also after the user took it over by hand with the setting off.
            services_.restore();
        }
    } catch (...) {
        services_.showError(std::current_exception());
    }
}

void SystemProxyKeeper::followPortChange(quint16 oldPort, quint16 newPort)
{
    // Nobody listens on the old port any more: a desktop left pointing at
    // it would lose every connection.
    if (!services_.check || services_.check(oldPort).matchState == platform::SystemProxyMatchState::none)
        return;
    if (services_.appliedByHelper && services_.appliedByHelper())
        services_.apply(); // the helper keeps the user's originals from the first apply
    else if (services_.showStalePort)
        services_.showStalePort(oldPort, newPort);
}

} // namespace vardun
