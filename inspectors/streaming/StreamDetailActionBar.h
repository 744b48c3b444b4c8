#pragma once

// What the WebSocket and event-stream detail bars share.

class QToolButton;
class QWidget;

namespace vardun {

// The button that hides or shows the list: "ActionBarToggleLeft", tool tip
// "Toggle List View", 26 × 28; a left arrow stands in for a missing image
// (the title would not fit).
QToolButton* makeStreamCollapseButton(QWidget* parent);

} // namespace vardun
