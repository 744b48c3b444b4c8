#pragma once

// "No Selection", where the WebSocket and event-stream details have nothing
// to show.

#include "inspectors/streaming/WebSocketMessageInspection.h"
#include "ui_common/EmptyStatePlaceholder.h"

namespace vardun {

class WebSocketNoSelectionPlaceholder final : public EmptyStateViewController, public WebSocketMessageInspection {
    Q_OBJECT

public:
    explicit WebSocketNoSelectionPlaceholder(QWidget* parent = nullptr);

    WebSocketMessageInspectorIdentifier identifier() const override
    {
        return WebSocketMessageInspectorIdentifier::noSelection;
    }
    QWidget* accessoryViewController() override { return nullptr; }
    // Shows nothing of a message.
    void inspect(const std::shared_ptr<const WebSocketMessage>&) override {}
    QWidget* view() override { return this; }
};

} // namespace vardun
