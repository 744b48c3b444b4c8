#pragma once

// Qt fires a QAction's shortcut only while the action is enabled, and menus
// decide their items' state as they open: a shortcut would then follow the
// state of the last opening, in whatever window that was. ShortcutValidation
// decides the state of the actions a key press may fire at the moment of the
// press, before Qt looks for a shortcut: on the ShortcutOverride event that
// Qt sends before matching its shortcuts, once it reaches the window (the
// focus and its parents did not take the key themselves).

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QKeyEvent;

namespace vardun {

class ShortcutValidation final : public QObject {
    Q_OBJECT

public:
    // `validate` answers whether an action is enabled now (it may also set
    // its title and check mark). Watches the application's key presses from
    // its making until it is destroyed. Main thread only.
    explicit ShortcutValidation(std::function<bool(QAction*)> validate, QObject* parent = nullptr);
    ~ShortcutValidation() override;

    // Watches `action` (its shortcuts as they are when a key is pressed);
    // it leaves the watch when it is destroyed.
    void watch(QAction* action);
    const QList<QPointer<QAction>>& watched() const { return actions_; }

    // The watched actions that one of the key's combinations fires.
    QList<QAction*> actionsFor(const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QAction*)> validate_;
    QList<QPointer<QAction>> actions_;
};

} // namespace vardun
