#pragma once

// The responder chain: the small command router that menu commands and
// searches go through. From a widget the chain runs through its parents up
// to its window, then through the registered responders in the order they
// were registered (the application-wide ones). A responder may be given an
// explicit next responder (a window its controller, the controller a
// responder of its content), which takes the place of what would follow it;
// the last of such a run leads on to the registered ones. Links that lead
// back to a responder already passed end a search there: each responder is
// asked once. A responder responds to a
// selector when its class has a slot or invokable method of that signature
// ("performFindPanelAction(QObject*)"); it validates menu items when it
// implements MenuItemValidation.

#include <QAction>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>

#include <vector>

class QMenuBar;
class QWidget;

namespace vardun {

// Implemented by responders that decide whether a menu item is enabled.
class MenuItemValidation {
public:
    virtual ~MenuItemValidation() = default;
    virtual bool validateMenuItem(QAction* item) = 0;
};

// The slot behind Find, Find Next, Find Previous and Use Selection for Find.
inline constexpr const char* kPerformFindPanelAction = "performFindPanelAction(QObject*)";

class ResponderChain {
public:
    // Appends an application-wide responder after the windows. It leaves the
    // chain when it is destroyed or unregistered. Main thread only.
    static void registerResponder(QObject* responder);
    static void unregisterResponder(QObject* responder);

    // The next responder after `responder`: its explicit next responder when
    // it has one; else its parent widget; after a registered one the one
    // registered next (none after the last); after a window or any other
    // object the first registered responder.
    static QObject* nextResponder(const QObject* responder);
    // Makes `next` the responder after `responder`; null removes the link.
    // The link is held weakly and goes with `responder`. Main thread only.
    static void setNextResponder(QObject* responder, QObject* next);
    // The explicit next responder, or null.
    static QObject* explicitNextResponder(const QObject* responder);

    // The focus widget of the active window (see focusBehindMenuBar()),
    // else the active window itself.
    static QObject* firstResponder();

    // A menu bar navigated with the keys (Alt and a menu's letter, Escape
    // out of a menu opened with the pointer, the arrows on to the next menu)
    // takes the keyboard focus while its menus are open; their commands
    // still go where the user was. Makes `bar` remember the widget of its
    // window it takes the focus from, for as long as it holds it.
    static void followFocusBehindMenuBar(QMenuBar* bar);
    // `focus`, unless it is such a menu bar: then the widget it took the
    // focus from, or its window when that is gone or was never known.
    static QWidget* focusBehindMenuBar(QWidget* focus);

    // The first responder from the first responder on (included) that
    // responds to `selector`; null when none does.
    static QObject* targetForAction(const char* selector);
    // The same search from `from` on (included), for a window that is not
    // (or not yet) the active one: its focus widget, else the window.
    static QObject* targetForAction(const char* selector, QObject* from);
    // Invokes `selector` with `sender` on targetForAction(); false when there
    // is no target. The selector must take one QObject* argument.
    static bool sendAction(const char* selector, QObject* sender);

private:
    static std::vector<QPointer<QObject>>& registered();
};

// The slot behind a menu command: "copy:" is "copy(QObject*)", "delete:"
// "performDelete(QObject*)".
QByteArray slotForSelector(const QString& selector);

// True when `object`'s class (inherited classes too) has a slot or an
// invokable method with the signature `selector`.
bool respondsToSelector(const QObject* object, const char* selector);
// Invokes `selector` (taking one QObject*) on `target` with `sender`;
// false when the target does not respond to it.
bool invokeSelector(QObject* target, const char* selector, QObject* sender);

// The searches start at the receiver's next responder, never at the receiver.
QObject* nextResponderImplementsMenuItemValidation(const QObject* receiver);
// The first next responder that validates menu items and responds to
// performFindPanelAction(QObject*).
QObject* nextResponderRespondsFindActions(const QObject* receiver);
QObject* nextResponderResponds(const QObject* receiver, const char* selector);

// Where an editing command of the Edit menu ("copy:", "delete:",
// "performFindPanelAction:") goes from the focus widget: the focus widget
// when it answers the command's slot ("copy(QObject*)"); a text field, for
// the text editing commands (undo, redo, cut, copy, paste, delete, select
// all), whether it can carry them out now or not; else Qt's own editing
// slot of the focus widget, which item views have ("copy()", "selectAll()");
// else the first responder after it that answers the command's slot.
struct EditCommandTarget {
    QObject* receiver = nullptr; // Null: nothing answers.
    bool qtSlot = false;         // Qt's own slot, which takes no sender.
    explicit operator bool() const { return receiver != nullptr; }
};
EditCommandTarget editCommandTarget(const QString& selector, QObject* focus);
// Runs the command there; false without a receiver.
bool performEditCommand(const EditCommandTarget& target, const QString& selector, QObject* sender);
// Whether `item` may be chosen: the receiver's own validation (enabled when
// it has none); Qt's copy() of a text field only with text selected.
bool validateEditCommand(const EditCommandTarget& target, QAction* item);

// True when the class itself, not a superclass, declares a method with the
// signature `selector`.
bool classImplementsSelector(const QMetaObject& metaObject, const char* selector);

// A responder's commands by the selectors menus name them with ("copyURL:").
template <class Responder>
struct SelectorCommand {
    const char* selector;
    void (Responder::*command)(QObject* sender);
};

template <class Responder, std::size_t N>
bool handlesSelector(const SelectorCommand<Responder> (&commands)[N], const QString& selector)
{
    for (const auto& entry : commands) {
        if (selector == QLatin1String(entry.selector))
            return true;
    }
    return false;
}

// Runs the command of `selector` on `responder`; false when it has none.
template <class Responder, std::size_t N>
bool performSelector(Responder& responder, const SelectorCommand<Responder> (&commands)[N], const QString& selector,
                     QObject* sender)
{
    for (const auto& entry : commands) {
        if (selector == QLatin1String(entry.selector)) {
            (responder.*entry.command)(sender);
            return true;
        }
    }
    return false;
}

} // namespace vardun
