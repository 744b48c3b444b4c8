#pragma once

// The content views of the WebSocket message detail: the placeholder, the
// text view and the hex view, each named by its identifier.

#include "core/flows/WebSocketMessage.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace vardun {

// How a text message is shown; other messages always show in hex.
enum class WebSocketTextDisplayMode { text, hex };

enum class WebSocketMessageInspectorIdentifier { noSelection, text, hex };
// "noSelection", "text", "hex".
QString rawValue(WebSocketMessageInspectorIdentifier identifier);

class WebSocketMessageInspection {
public:
    virtual ~WebSocketMessageInspection() = default;
    virtual WebSocketMessageInspectorIdentifier identifier() const = 0;
    // Shown in the detail's action bar; none for no accessory. Owned by the view.
    virtual QWidget* accessoryViewController() = 0;
    virtual void inspect(const std::shared_ptr<const WebSocketMessage>& message) = 0;
    // The view itself.
    virtual QWidget* view() = 0;
};

} // namespace vardun
