#pragma once

// The models of the status panel's rows: the proxy server, the system
// proxy, the MCP server and the rules profile. They read their state when
// the panel is presented and after the panel's own actions; only a
// system-proxy change asked for from the panel waits for the settings
// notification that follows it. Main thread.

#include "core/services/HTTPProxyState.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "status_panel/RulesViewModel.h"
#include "shell/SystemProxyOverrideStatus.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace vardun {

// Where the models read and change the state they show; the defaults are
// the application's own (the proxies controller, today's system proxy
// status, the shared rules profile service), tests replace them.
struct StatusPanelServices {
    std::function<HTTPProxyState()> httpProxyState;
    std::function<void()> startProxy; // throws the start failure
    std::function<void()> stopProxy;
    std::function<SystemProxyOverrideStatus()> loadSystemProxyStatus;
    // Restores the original settings on a full match, else applies ours.
    std::function<SystemProxyActionResult(const std::optional<SystemProxyStatus>&)> toggleSystemProxy;
    // Fires after the system proxy settings changed: never by default; the
    // application's watches the desktop's settings.
    Publisher<std::monostate> systemProxySettingsChanges {[](Subscriber<std::monostate>) { return AnyCancellable(); }};
    RulesProfileSource rulesProfileService;
    // How long a change asked for from the panel waits for its notification
    // before the status is read again anyway.
    std::chrono::milliseconds settingsChangeTimeout {2000};
    // Shows the rules window ("Manage Rules…"); empty: the item is disabled.
    std::function<void(QObject* sender)> openRulesWindow;

    static StatusPanelServices application();
};

class HTTPProxyStatusViewModel final : public QObject {
    Q_OBJECT

public:
    explicit HTTPProxyStatusViewModel(const StatusPanelServices& services, QObject* parent = nullptr);

    const HTTPProxyState& proxyState() const { return proxyState_; }
    void setProxyState(const HTTPProxyState& state);
    // Stops a running listener, else starts it; a failed start is thrown and
    // leaves the state shown as it was.
    void toggleProxy();

signals:
    void proxyStateChanged();

private:
    const StatusPanelServices& services_;
    HTTPProxyState proxyState_ = HTTPProxyState::stopped();
};

class SystemProxyStatusViewModel final : public QObject {
    Q_OBJECT

public:
    SystemProxyStatusViewModel(SystemProxyOverrideStatus status, QObject* parent = nullptr);

    const SystemProxyOverrideStatus& status() const { return status_; }
    void setStatus(const SystemProxyOverrideStatus& status);

signals:
    void statusChanged();

private:
    SystemProxyOverrideStatus status_;
};

enum class MCPTransportMode { stdio, sse, streamableHTTP };
QString rawValue(MCPTransportMode mode);
std::optional<MCPTransportMode> mcpTransportMode(const QString& rawValue);

struct MCPStatus {
    bool isEnabled = false;
    MCPTransportMode transportMode = MCPTransportMode::stdio;
    std::optional<QString> address;

    bool operator==(const MCPStatus&) const = default;
};

// No MCP server exists: the row's action only flips `isEnabled`.
class MCPStatusViewModel final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const MCPStatus& mcpStatus() const { return mcpStatus_; }
    void setMcpStatus(const MCPStatus& status);

signals:
    void mcpStatusChanged();

private:
    MCPStatus mcpStatus_;
};

class StatusPanelViewModel final : public QObject {
    Q_OBJECT

public:
    explicit StatusPanelViewModel(StatusPanelServices services = StatusPanelServices::application(),
                                  QObject* parent = nullptr);
    ~StatusPanelViewModel() override;

    // Renewed at each presentation; the rows forget their hover state.
    const QUuid& presentationID() const { return presentationID_; }
    HTTPProxyStatusViewModel& httpProxy() { return httpProxy_; }
    SystemProxyStatusViewModel& systemProxy() { return systemProxy_; }
    MCPStatusViewModel& mcp() { return mcp_; }
    RulesViewModel& rules() { return rules_; }
    const StatusPanelServices& services() const { return services_; }
    // A change asked for from the panel is awaited; the row's action waits.
    bool isWaitingForSystemProxySettingsChange() const { return waiting_; }

    // Before each presentation: reads every row's state afresh.
    void refresh();
    // The system proxy row's action; nothing while a change is awaited.
    // Throws the action's failure after reading the status afresh.
    void toggleSystemProxy();
    void reloadSystemProxyStatus();
    // The proxy row's action: toggles the listener, then reads the system
    // proxy status again; a failed start is thrown.
    void toggleHTTPProxy();

signals:
    void presentationIDChanged();
    void waitingForSystemProxySettingsChangeChanged();

private:
    void setWaiting(bool waiting);
    void systemProxySettingsDidChange();

    StatusPanelServices services_;
    QUuid presentationID_ = QUuid::createUuid();
    HTTPProxyStatusViewModel httpProxy_;
    SystemProxyStatusViewModel systemProxy_;
    MCPStatusViewModel mcp_;
    RulesViewModel rules_;
    std::optional<AnyCancellable> systemProxySettingsSubscription_;
    bool waiting_ = false;
    // Ends a wait whose notification never comes (no watcher, or a change
    // the watcher does not see), so that the row's action is not stuck
    // until the next presentation.
    QTimer settingsChangeTimeout_;
};

} // namespace vardun
