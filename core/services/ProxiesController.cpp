#include "core/services/ProxiesController.h"
#include "core/handles/CoreLog.h"

#include "core/services/AccessAuthorization.h"
#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/DomainError.h"
#include "foundation/utils/Scheduler.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <utility>

namespace vardun {

ProxiesController& ProxiesController::shared()
{
    // Lives for the whole process: the engine's callbacks reach it until exit.
    static ProxiesController* instance = new ProxiesController();
    return *instance;
}

ProxiesController::ProxiesController(Scheduler& scheduler) : scheduler_(scheduler), proxyConfigWatcher_(scheduler) {}

ProxiesController::ProxiesController() : ProxiesController(CustomScheduler::main()) {}

ProxiesController::~ProxiesController()
{
    // The settings stop reaching a controller that is gone.
    upstreamProxyWatcher_.stop();
    proxyConfigWatcher_.stop();
}

void ProxiesController::setState(HTTPProxyState state)
{
    httpProxyState_ = std::move(state);
    const HTTPProxyState sent = httpProxyState_;
    httpProxyStateChangeSubject_.send(sent);
}

void ProxiesController::setRecordingEnabled(bool enabled)
{
    ostra_set_recording_enabled(enabled);
}

void ProxiesController::start()
{
    if (httpProxyState_.isRunning())
        throw makeOstraError(QStringLiteral("Proxies are already running."), 0);

    AccessAuthorizationCenter::shared().start();
    AccessAuthorizationCoordinator::shared().start();

    if (!proxyConfigSubscription_) {
        // Values arrive on the scheduler after the debounce.
        proxyConfigSubscription_ = proxyConfigWatcher_.publisher().sink(
            [this](const ProxyConfiguration& configuration) { applyProxyConfiguration(configuration); });
        proxyConfigWatcher_.start();
    }
    if (!upstreamProxySubscription_) {
        upstreamProxySubscription_ = upstreamProxyWatcher_.publisher()
                                         .removeDuplicates(sameUpstreamProxySettings)
                                         .receiveOn(scheduler_)
                                         .sink([this](const UpstreamProxyWatcher::Value&) {
                                             applyUpstreamProxySettings();
                                         });
        upstreamProxyWatcher_.start();
    }

    try {
        startListeners(ProxyConfiguration::current());
    } catch (...) {
        // Access control and the watchers stay started: a settings change retries.
        setState(HTTPProxyState::startFailed(std::current_exception()));
        throw;
    }
}

void ProxiesController::stop()
{
    upstreamProxyWatcher_.stop();
    upstreamProxySubscription_.reset();
    proxyConfigWatcher_.stop();
    proxyConfigSubscription_.reset();
    stopListeners();
    reportedUpstreamProblem_.clear(); // the next start reports again
    portPutBack_ = false;
    setState(HTTPProxyState::stopped());
    AccessAuthorizationCoordinator::shared().stop();
    // Denies every pending access request.
    AccessAuthorizationCenter::shared().stop();
}

void ProxiesController::startListeners(const ProxyConfiguration& configuration)
{
    struct Configurations {
        ostra_proxy_config* listeners = ostra_proxy_config_new();
        ostra_upstream_proxy_config* upstream = nullptr;
        ~Configurations()
        {
            ostra_upstream_proxy_config_free(upstream);
            ostra_proxy_config_free(listeners);
        }
    } configurations;
    if (!configurations.listeners)
        throw CoreError::internal(QStringLiteral("Unable to create proxy configuration."));

    ostra_proxy_config_set_enable_ipv6(configurations.listeners, true);
    ostra_proxy_config_set_http_proxy_port(configurations.listeners, configuration.httpProxyPort);
    ostra_proxy_config_set_http_proxy_bind_all(configurations.listeners, configuration.httpProxyListenOnAllInterfaces);
    QStringList upstreamProblems;
    configurations.upstream = makeUpstreamProxyConfiguration(&upstreamProblems);
    ostra_proxy_config_set_upstream_proxy(configurations.listeners, configurations.upstream);

    uint16_t port = 0;
    ostra_error* upstreamError = nullptr;
    try {
        port = EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
            return ostra_start_proxies_reporting_upstream(configurations.listeners, &upstreamError, err);
        });
    } catch (const EngineError& e) {
        ostra_error_free(upstreamError); // only set with listeners running; guarded all the same
        throw CoreError::internal(asSentence(e.message()));
    }
    if (upstreamError)
        upstreamProblems.append(EngineError(upstreamError).message());
    listeningOnAllInterfaces_ = configuration.httpProxyListenOnAllInterfaces;
    setState(HTTPProxyState::running(port));
    reportUpstreamProblems(upstreamProblems, false);
}

void ProxiesController::stopListeners()
{
    try {
        EngineError::withUnsafeMutablePointer([](ostra_error** err) { return ostra_stop_proxies(err); });
    } catch (const EngineError& e) {
        coreLogger().error(QStringLiteral("Failed to stop proxies: %1").arg(e.message()));
    }
}

void ProxiesController::applyProxyConfiguration(const ProxyConfiguration& configuration)
{
    // No stopped state in between: subscribers see the new port directly.
    // The engine binds the new listeners before it lets the old ones go, so
    // a port that is taken leaves the proxy serving where it was; only a
    // restart on the port already held closes it first.
    const std::optional<quint16> runningPort = httpProxyState_.listeningPort();
    const bool portPutBack = std::exchange(portPutBack_, false);
    if (portPutBack && runningPort && configuration == ProxyConfiguration {*runningPort, listeningOnAllInterfaces_}) {
        // The port put back below: the listener is there already.
        return;
    }
    try {
        startListeners(configuration);
    } catch (...) {
        const auto error = std::current_exception();
        const bool stillServing = runningPort && *runningPort != configuration.httpProxyPort;
        if (!stillServing)
            setState(HTTPProxyState::startFailed(error));
        else if (!Keys::httpProxyAutoAssignPort().get() && Keys::httpProxyPort().get() == configuration.httpProxyPort) {
            // The port that could not be bound is not kept as if in use: the
            // settings (and the port field) go back to where the proxy still
            // listens, and the next start opens there too.
            portPutBack_ = true;
            Keys::httpProxyPort().set(*runningPort);
        }
        const QString description = errorDescription(error);
        coreLogger().error(QStringLiteral("Failed to apply proxy configuration: %1").arg(description));
        if (alertPresenter_)
            alertPresenter_->presentError(
                description,
                stillServing ? QStringLiteral("Vardun goes on listening on port %1.").arg(*runningPort) : QString());
    }
}

void ProxiesController::applyUpstreamProxySettings()
{
    // The delivered value only triggers: the settings are read again.
    ostra_upstream_proxy_config* upstream = nullptr;
    QStringList problems;
    try {
        upstream = makeUpstreamProxyConfiguration(&problems);
        // The usable proxies are in force even when this reports others.
        EngineError::withUnsafeMutablePointer(
            [&](ostra_error** err) { return ostra_apply_upstream_proxy_config(upstream, err); });
    } catch (const EngineError& e) {
        problems.append(e.message());
    } catch (const std::exception& e) {
        problems.append(QStringLiteral("the configuration could not be made (%1)").arg(QString::fromUtf8(e.what())));
    }
    ostra_upstream_proxy_config_free(upstream);
    reportUpstreamProblems(problems, true);
}

void ProxiesController::reportUpstreamProblems(const QStringList& problems, bool settingsChanged)
{
    const QString problem = problems.join(QStringLiteral("; "));
    // A problem is told once; a change of the settings that keeps it is
    // told again, since the user just tried to mend it.
    const bool unchanged = problem == reportedUpstreamProblem_;
    if (unchanged && (!settingsChanged || problem.isEmpty()))
        return;
    reportedUpstreamProblem_ = problem;
    if (problem.isEmpty()) {
        coreLogger().notice(QStringLiteral("Upstream proxy settings are in use again"));
        return;
    }
    // The reasons start lower-case, to be joined; the alert's text is a sentence.
    const QString detail =
        QStringLiteral("%1. Their traffic goes direct until they are corrected.").arg(asSentence(problem));
    coreLogger().error(QStringLiteral("Upstream proxy settings cannot be used: ") + detail);
    if (alertPresenter_)
        alertPresenter_->presentError(QStringLiteral("The upstream proxy settings cannot be used."), detail);
}

} // namespace vardun
