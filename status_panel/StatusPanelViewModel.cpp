#include "status_panel/StatusPanelViewModel.h"

#include "core/services/ProxiesController.h"
#include "foundation/utils/Scheduler.h"
#include "platform/SystemProxySettingsWatcher.h"

#include <QPointer>

namespace vardun {

StatusPanelServices StatusPanelServices::application()
{
    StatusPanelServices services;
    services.httpProxyState = [] { return ProxiesController::shared().httpProxyState(); };
    services.startProxy = [] { ProxiesController::shared().start(); };
    services.stopProxy = [] { ProxiesController::shared().stop(); };
    services.loadSystemProxyStatus = [] { return SystemProxyOverrideStatus::load(); };
    services.toggleSystemProxy = [](const std::optional<SystemProxyStatus>& status) {
        return SystemProxyController::shared().toggle(status);
    };
    // Each subscriber watches the desktop's settings while it is subscribed.
    services.systemProxySettingsChanges = Publisher<std::monostate>([](Subscriber<std::monostate> subscriber) {
        auto watcher = std::make_shared<platform::SystemProxySettingsWatcher>([subscriber] {
            if (subscriber.onValue)
                subscriber.onValue(std::monostate {});
        });
        watcher->start();
        return AnyCancellable([watcher] { watcher->stop(); });
    });
    services.rulesProfileService = RulesProfileSource::shared();
    return services;
}

HTTPProxyStatusViewModel::HTTPProxyStatusViewModel(const StatusPanelServices& services, QObject* parent)
    : QObject(parent), services_(services)
{
}

void HTTPProxyStatusViewModel::setProxyState(const HTTPProxyState& state)
{
    proxyState_ = state;
    emit proxyStateChanged();
}

void HTTPProxyStatusViewModel::toggleProxy()
{
    if (services_.httpProxyState().isRunning())
        services_.stopProxy();
    else
        services_.startProxy();
    setProxyState(services_.httpProxyState());
}

SystemProxyStatusViewModel::SystemProxyStatusViewModel(SystemProxyOverrideStatus status, QObject* parent)
    : QObject(parent), status_(std::move(status))
{
}

void SystemProxyStatusViewModel::setStatus(const SystemProxyOverrideStatus& status)
{
    status_ = status;
    emit statusChanged();
}

QString rawValue(MCPTransportMode mode)
{
    switch (mode) {
    case MCPTransportMode::stdio:
        return QStringLiteral("stdio");
    case MCPTransportMode::sse:
        return QStringLiteral("sse");
    case MCPTransportMode::streamableHTTP:
        return QStringLiteral("streamable-http");
    }
    return {};
}

std::optional<MCPTransportMode> mcpTransportMode(const QString& raw)
{
    for (const auto mode : {MCPTransportMode::stdio, MCPTransportMode::sse, MCPTransportMode::streamableHTTP}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

void MCPStatusViewModel::setMcpStatus(const MCPStatus& status)
{
    mcpStatus_ = status;
    emit mcpStatusChanged();
}

StatusPanelViewModel::StatusPanelViewModel(StatusPanelServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , httpProxy_(services_)
    , systemProxy_(services_.loadSystemProxyStatus())
    , rules_(services_.rulesProfileService)
{
    settingsChangeTimeout_.setSingleShot(true);
    settingsChangeTimeout_.setInterval(services_.settingsChangeTimeout);
    connect(&settingsChangeTimeout_, &QTimer::timeout, this, &StatusPanelViewModel::systemProxySettingsDidChange);
    QPointer<StatusPanelViewModel> self(this);
    systemProxySettingsSubscription_ =
        services_.systemProxySettingsChanges.receiveOn(CustomScheduler::main()).sink([self](const std::monostate&) {
            if (self)
                self->systemProxySettingsDidChange();
        });
}

StatusPanelViewModel::~StatusPanelViewModel() = default;

void StatusPanelViewModel::setWaiting(bool waiting)
{
    if (!waiting)
        settingsChangeTimeout_.stop();
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    emit waitingForSystemProxySettingsChangeChanged();
}

void StatusPanelViewModel::refresh()
{
    setWaiting(false);
    presentationID_ = QUuid::createUuid();
    emit presentationIDChanged();
    httpProxy_.setProxyState(services_.httpProxyState());
    systemProxy_.setStatus(services_.loadSystemProxyStatus());
    rules_.loadProfiles();
}

void StatusPanelViewModel::toggleSystemProxy()
{
    if (waiting_)
        return;
    setWaiting(true);
    const SystemProxyOverrideStatus previous = systemProxy_.status();
    SystemProxyActionResult result;
    try {
        result = services_.toggleSystemProxy(previous.systemProxyStatus);
    } catch (...) {
        setWaiting(false);
        systemProxy_.setStatus(services_.loadSystemProxyStatus());
        throw;
    }
    systemProxy_.setStatus({previous.httpProxyState, result.status, previous.canUpdateSystemProxySettings});
    if (result.didUpdateSystemProxySettings)
        settingsChangeTimeout_.start();
    else
        setWaiting(false);
}

void StatusPanelViewModel::systemProxySettingsDidChange()
{
    if (waiting_)
        reloadSystemProxyStatus();
}

void StatusPanelViewModel::reloadSystemProxyStatus()
{
    setWaiting(false);
    systemProxy_.setStatus(services_.loadSystemProxyStatus());
}

void StatusPanelViewModel::toggleHTTPProxy()
{
    httpProxy_.toggleProxy();
    systemProxy_.setStatus(services_.loadSystemProxyStatus());
}

} // namespace vardun

#include "moc_StatusPanelViewModel.cpp"
