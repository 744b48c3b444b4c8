#pragma once

// What the WebSocket and event-stream filter bars share: the trash
// button's look and the flip of a search-menu item.

#include <optional>

class QObject;
class QToolButton;

namespace vardun {

// 22 × 22, borderless, the "trash" symbol at 14 pixels (the desktop
// theme's "user-trash", else the style's), named "Clear".
void styleStreamTrashButton(QToolButton& button);

// Flips the item's check mark; answers its new state, none when the sender
// is no item.
std::optional<bool> flipStreamMenuItem(QObject* sender);

} // namespace vardun
