#pragma once

// Where the main menu's commands go, and whether their items may be chosen
// now, decided in one place for the menus as they open and for the keys as
// they are pressed:
// - the Edit menu's commands go where the key window's focus is (the focus
//   widget and the responders after it, Qt's own editing slots of text
//   fields); a session window's own commands take what nothing there answers;
// - the application's commands go to the handlers added here;
// - every other command is a window's: a key session window's controller
//   answers its session commands, and so does the main window's while a
//   panel is key (a session window's own quick filters, its status panel);
//   in any other window (or for what the session window does not know) the
//   first responder from the focus on that answers it.
// Main thread only.

#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QObject;
class QWidget;

namespace vardun {

class SessionWindowController;

class ApplicationCommands final {
public:
    struct Handler {
        std::function<void(QObject* sender)> perform;
        // Empty: always enabled. May set the item's title and image.
        std::function<bool(QAction* item)> validate;
    };

    // `keyWindow` answers the window that receives the keys (the active
    // one), `mainWindow` the front-most document window (which a panel in
    // front leaves main).
    ApplicationCommands(std::function<QWidget*()> keyWindow, std::function<QWidget*()> mainWindow);

    // An application-wide command: it acts in every window.
    void add(const QString& id, Handler handler);
    bool isApplicationCommand(const QString& id) const { return handlers_.contains(id); }
    static bool isEditCommand(const QString& id);

    // The command `item` sends (its id and tag), run where it goes now.
    void perform(QAction* item);
    void perform(const QString& id, QObject* sender);
    // Whether `item` (or an item of `id`) may be chosen now; the key window's
    // own commands also set the item's title and check mark.
    bool validate(QAction* item) const;
    bool validate(const QString& id, QAction* item) const;
    // Whether someone would carry the command out now (enabled or not).
    bool answers(const QString& id) const;

private:
    SessionWindowController* keySessionWindowController() const;
    // In a key window that is no session window: the first of its
    // responders (from its focus widget) that answers the command.
    QObject* keyWindowResponder(const QString& id) const;
    // The key window's focus widget (the one its menu bar took the focus
    // from while the menus are navigated with the keys), else its
    // (selected) window.
    QObject* keyFocus() const;

    std::function<QWidget*()> keyWindow_;
    std::function<QWidget*()> mainWindow_;
    QHash<QString, Handler> handlers_;
};

} // namespace vardun
