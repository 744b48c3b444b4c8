#pragma once

// What a session window offers the flow list pane it shows: its dispatcher
// and repeated requests, the place after it in its responder chain, and the
// main menu's Columns submenu. The list finds its host from its own widget,
// also when the window is a tab of another. Main thread only.

#include <functional>

class QMenu;
class QObject;
class QWidget;

namespace vardun {

class RepeatedRequestManager;
class SessionWindowDispatcher;

class FlowListHost {
public:
    virtual ~FlowListHost() = default;

    // The host as an object, to follow its lifetime with a QPointer.
    virtual QObject* hostObject() = 0;
    // The window; null once it has closed.
    virtual QWidget* hostWindow() const = 0;
    virtual SessionWindowDispatcher& dispatcher() = 0;
    virtual RepeatedRequestManager& repeatedRequestManager() = 0;
    // The responder after the host in the window's chain; null removes it.
    virtual void setNextResponder(QObject* responder) = 0;
    virtual QObject* nextResponder() const = 0;
    // Fills a menu with the list's columns, false when it cannot; null
    // while no list is attached.
    virtual void setColumnsMenuPopulator(std::function<bool(QMenu*)> populator) = 0;

    // The host of `window` itself; null when it has none.
    static FlowListHost* of(const QWidget* window);
    // The host of the window holding `widget` (it or a parent of it); null
    // outside one.
    static FlowListHost* containing(const QWidget* widget);
    // Marks `window` as hosted by `host`; null unmarks it.
    static void setHost(QWidget& window, FlowListHost* host);
};

} // namespace vardun
