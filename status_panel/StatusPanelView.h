#pragma once

// The content of the status panel: the proxy server, system proxy, MCP
// server and rules rows over the panel's view model, and what their actions
// do. Failures of the actions are shown through the alert presenter given.

#include "foundation/widgets/ErrorAlert.h"
#include "status_panel/StatusPanelViewModel.h"
#include "status_panel/StatusRowView.h"

#include <QWidget>

namespace vardun {

class RulesRowView;

// What each row shows for a state; the actions are wired by the panel view.
namespace status_row {
StatusRowContent httpProxy(const HTTPProxyState& state);
// Enabled while no change is awaited and the status says it can change.
StatusRowContent systemProxy(const SystemProxyOverrideStatus& status, bool isActionEnabled);
StatusRowContent mcp(const MCPStatus& status);
} // namespace status_row

class StatusPanelView final : public QWidget {
    Q_OBJECT

public:
    // Both outlive the view.
    StatusPanelView(StatusPanelViewModel& viewModel, AlertPresenter& alerts, QWidget* parent = nullptr);

    StatusRowView& httpProxyRow() { return *httpProxyRow_; }
    StatusRowView& systemProxyRow() { return *systemProxyRow_; }
    StatusRowView& mcpRow() { return *mcpRow_; }
    RulesRowView& rulesRow() { return *rulesRow_; }

private:
    void updateHTTPProxyRow();
    void updateSystemProxyRow();
    void updateMCPRow();
    void updateRulesRow();
    void updateResetToken();

    StatusPanelViewModel& viewModel_; // Not owned.
    AlertPresenter& alerts_;
    StatusRowView* httpProxyRow_;
    StatusRowView* systemProxyRow_;
    StatusRowView* mcpRow_;
    RulesRowView* rulesRow_;
};

} // namespace vardun
