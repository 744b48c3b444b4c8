#pragma once

// Qt fires an action's key only in a window that holds the action, and the
// application's menu bar is what holds the main menu's: a window without
// one (Settings, Get Ready, a filter editor) would not hear Quit or Close
// Window. ApplicationShortcuts hands the actions it is given to every window
// of the application as the window shows: plain windows, and dialogs that
// leave the other windows usable. Tool windows are left out (Qt gives their
// keys to their parent's window: a window's panel has it for its parent),
// and so are modal windows, whose keys are their own, and popups, whose
// keys Qt gives to no window (menus, lists). A popup that stands for a
// part of its window (a popover) says so with passKeysToWindow(): while it
// shows it holds the keys of the window's menus.

#include <QList>
#include <QObject>
#include <QPointer>

#include <utility>

class QAction;
class QWidget;

namespace vardun {

class ApplicationShortcuts final : public QObject {
    Q_OBJECT

public:
    // `applicationActions` act from every window; `windowActions` (every
    // keyed item of the menus, the application's included) from a popover
    // as from its window. Windows shown already take the actions at once,
    // later ones as they show, until this is destroyed; an action leaves
    // the windows when it is destroyed. Main thread only.
    ApplicationShortcuts(const QList<QAction*>& applicationActions, const QList<QAction*>& windowActions = {},
                         QObject* parent = nullptr);
    ~ApplicationShortcuts() override;

    static bool takesApplicationActions(const QWidget& window);
    // Marks `popup` as a popover of its window: the window's keys act while
    // it holds the keyboard, as a user of the window expects.
    static void passKeysToWindow(QWidget& popup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Actions = QList<QPointer<QAction>>;
    // The actions `window` holds while shown now; null for none.
    const Actions* actionsFor(const QWidget& window) const;
    void offerTo(QWidget& window);

    Actions applicationActions_;
    Actions windowActions_;
    // The windows given actions, and which.
    QList<std::pair<QPointer<QWidget>, const Actions*>> given_;
};

} // namespace vardun
