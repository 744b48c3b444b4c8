#include "status_panel/StatusPanelView.h"

#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "shell/SystemProxyErrorAlert.h"
#include "status_panel/RulesRowView.h"

#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr int kSpacing = 6;
constexpr int kMinimumWidth = 200;

StatusRowIcon symbol(const char* name, QFont::Weight weight, double side)
{
    return StatusRowIcon::system(QString::fromLatin1(name), weight, {side, side});
}

void setAction(StatusRowContent& content, StatusRowIcon icon, const QString& label)
{
    content.actionIcon = std::move(icon);
    content.actionButtonTooltip = label;
    content.actionButtonAccessibilityLabel = label;
}

} // namespace

namespace {

// The action, with its failure shown by `report` through `alerts`.
std::function<void()> reportingFailures(std::function<void()> action, AlertPresenter& alerts,
                                        void (*report)(AlertPresenter&, const std::exception_ptr&))
{
    return [action = std::move(action), &alerts, report] {
        try {
            action();
        } catch (...) {
            report(alerts, std::current_exception());
        }
    };
}

void showError(AlertPresenter& alerts, const std::exception_ptr& error)
{
    showErrorAlert(alerts, error);
}

} // namespace

namespace status_row {

StatusRowContent httpProxy(const HTTPProxyState& state)
{
    StatusRowContent content;
    content.icon = symbol("server.rack", QFont::Normal, 20);
    content.iconColor = StatusColor::blue;
    content.title = QObject::tr("Proxy Server");
    switch (state.kind()) {
    case HTTPProxyState::Kind::startFailed:
        content.statusText = QObject::tr("Start Failed");
        content.statusColor = StatusColor::red;
        break;
    case HTTPProxyState::Kind::stopped:
        content.statusText = QObject::tr("Not Running");
        content.statusColor = StatusColor::gray;
        break;
    case HTTPProxyState::Kind::running:
        content.statusText = QObject::tr("Listening on Port ") + QString::number(*state.listeningPort());
        content.statusColor = StatusColor::green;
        break;
    }
    if (state.isRunning())
        setAction(content, symbol("stop.fill", QFont::Normal, 14), QObject::tr("Stop Proxy Server"));
    else
        setAction(content, symbol("play.fill", QFont::Normal, 16), QObject::tr("Start Proxy Server"));
    return content;
}

StatusRowContent systemProxy(const SystemProxyOverrideStatus& status, bool isActionEnabled)
{
    StatusRowContent content;
    content.icon = symbol("gear", QFont::Medium, 20);
    content.iconColor = StatusColor::brown;
    content.title = QObject::tr("System Proxy");
    content.isActionEnabled = isActionEnabled;
    const auto& system = status.systemProxyStatus;
    if (!status.httpProxyState.isRunning()) {
        content.statusText = QObject::tr("Proxy Stopped");
    } else if (!system) {
        content.statusText = QObject::tr("Unavailable");
    } else if (!system->isEnabled) {
        content.statusText = QObject::tr("Not Configured");
    } else {
        switch (system->matchState) {
        case SystemProxyMatchState::none:
            content.statusText = QObject::tr("Configured (Mismatch)");
            content.statusColor = StatusColor::red;
            break;
        case SystemProxyMatchState::partial:
            content.statusText = QObject::tr("Partially Configured");
            content.statusColor = StatusColor::yellow;
            break;
        case SystemProxyMatchState::conflict:
            content.statusText = QObject::tr("Configured (Conflict)");
            content.statusColor = StatusColor::orange;
            break;
        case SystemProxyMatchState::full:
            content.statusText = QObject::tr("Configured");
            content.statusColor = StatusColor::green;
            break;
        }
    }
    if (system && system->matchState == SystemProxyMatchState::full)
        setAction(content, symbol("inset.filled.circle.slash", QFont::Medium, 20), QObject::tr("Restore System Proxy"));
    else
        setAction(content, symbol("circle.dotted.circle", QFont::Medium, 18), QObject::tr("Use as System Proxy"));
    return content;
}

StatusRowContent mcp(const MCPStatus& status)
{
    StatusRowContent content;
    content.icon = StatusRowIcon::asset(QStringLiteral("MCP"));
    content.iconColor = StatusColor::primaryFaded;
    content.title = QObject::tr("MCP Server");
    if (!status.isEnabled) {
        content.statusText = QObject::tr("Disabled");
        setAction(content, symbol("play.fill", QFont::Normal, 16), QObject::tr("Start MCP Server"));
        return content;
    }
    const QString address = QStringLiteral(" \u00b7 ") + status.address.value_or(QStringLiteral("\u2014"));
    switch (status.transportMode) {
    case MCPTransportMode::stdio:
        content.statusText = QObject::tr("stdio mode");
        break;
    case MCPTransportMode::sse:
        content.statusText = QStringLiteral("SSE") + address;
        break;
    case MCPTransportMode::streamableHTTP:
        content.statusText = QStringLiteral("HTTP") + address;
        break;
    }
    content.statusColor = StatusColor::green;
    setAction(content, symbol("stop.fill", QFont::Normal, 14), QObject::tr("Stop MCP Server"));
    return content;
}

} // namespace status_row

StatusPanelView::StatusPanelView(StatusPanelViewModel& viewModel, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , viewModel_(viewModel)
    , alerts_(alerts)
    , httpProxyRow_(new StatusRowView(this))
    , systemProxyRow_(new StatusRowView(this))
    , mcpRow_(new StatusRowView(this))
    , rulesRow_(new RulesRowView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    layout->setSpacing(kSpacing);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* row : {static_cast<QWidget*>(httpProxyRow_), static_cast<QWidget*>(systemProxyRow_),
                         static_cast<QWidget*>(mcpRow_), static_cast<QWidget*>(rulesRow_)}) {
        row->setMinimumWidth(kMinimumWidth - 2 * kSpacing);
        layout->addWidget(row);
    }

    connect(&viewModel.httpProxy(), &HTTPProxyStatusViewModel::proxyStateChanged, this,
            &StatusPanelView::updateHTTPProxyRow);
    connect(&viewModel.systemProxy(), &SystemProxyStatusViewModel::statusChanged, this,
            &StatusPanelView::updateSystemProxyRow);
    connect(&viewModel, &StatusPanelViewModel::waitingForSystemProxySettingsChangeChanged, this,
            &StatusPanelView::updateSystemProxyRow);
    connect(&viewModel.mcp(), &MCPStatusViewModel::mcpStatusChanged, this, &StatusPanelView::updateMCPRow);
    connect(&viewModel.rules(), &RulesViewModel::availableProfilesChanged, this, &StatusPanelView::updateRulesRow);
    connect(&viewModel.rules(), &RulesViewModel::currentProfileChanged, this, &StatusPanelView::updateRulesRow);
    connect(&viewModel, &StatusPanelViewModel::presentationIDChanged, this, &StatusPanelView::updateResetToken);
    rulesRow_->onProfileSelected = [this](const RuleProfile& profile) { viewModel_.rules().selectProfile(profile); };
    if (const auto& openRulesWindow = viewModel.services().openRulesWindow)
        rulesRow_->onManageRules = [this, openRulesWindow] { openRulesWindow(rulesRow_); };

    updateHTTPProxyRow();
    updateSystemProxyRow();
    updateMCPRow();
    updateRulesRow();
    updateResetToken();
}

void StatusPanelView::updateHTTPProxyRow()
{
    StatusRowContent content = status_row::httpProxy(viewModel_.httpProxy().proxyState());
    content.onAction = reportingFailures([this] { viewModel_.toggleHTTPProxy(); }, alerts_, showError);
    httpProxyRow_->setContent(std::move(content));
}

void StatusPanelView::updateSystemProxyRow()
{
    const SystemProxyOverrideStatus& status = viewModel_.systemProxy().status();
    // Only a change under way holds the row back: without the helper or
    // the listener, a press gets the alert that says which is missing.
    StatusRowContent content = status_row::systemProxy(status, !viewModel_.isWaitingForSystemProxySettingsChange());
    content.onAction = reportingFailures([this] { viewModel_.toggleSystemProxy(); }, alerts_,
                                         SystemProxyErrorAlert::showUpdateError);
    systemProxyRow_->setContent(std::move(content));
}

void StatusPanelView::updateMCPRow()
{
    StatusRowContent content = status_row::mcp(viewModel_.mcp().mcpStatus());
    content.onAction = [this] {
        MCPStatus status = viewModel_.mcp().mcpStatus();
        status.isEnabled = !status.isEnabled;
        viewModel_.mcp().setMcpStatus(status);
    };
    mcpRow_->setContent(std::move(content));
}

void StatusPanelView::updateRulesRow()
{
    rulesRow_->setProfiles(viewModel_.rules().currentProfile(), viewModel_.rules().availableProfiles());
}

void StatusPanelView::updateResetToken()
{
    for (StatusRowView* row : {httpProxyRow_, systemProxyRow_, mcpRow_})
        row->setResetToken(viewModel_.presentationID());
}

} // namespace vardun

#include "moc_StatusPanelView.cpp"
