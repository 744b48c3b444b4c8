#pragma once

// The clear commands of a streaming list (WebSocket messages, event-stream
// events): the trash button clears the list, Alt-click also has the engine
// drop what it holds. A right-click on the list or the button offers both
// as menu items, so the Alt-click is never the only way.

#include <QString>

#include <functional>

class QMenu;
class QToolButton;
class QWidget;

namespace vardun {

struct StreamListClearing {
    // The item that also drops what the engine holds, and the button's tip.
    QString dropTitle;
    QString toolTip;
    // Called with whether the engine drops what it holds too.
    std::function<void(bool inEngineToo)> clear;

    // "Clear" and `dropTitle`; owned by the caller.
    QMenu* makeMenu() const;
    // The button's tip, and the menu on a right-click of it or of `list`
    // (the click itself goes to the list controller's action).
    void install(QToolButton& trash, QWidget& list) const;
};

} // namespace vardun
