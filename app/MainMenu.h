#pragma once

#include "ui_common/Commands.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vardun {

class ApplicationCommands;
class DocumentOpener;
class ColumnsMenuController;
class RecentDocumentsMenu;
class WindowListMenu;
class ShortcutValidation;
class ApplicationShortcuts;

// The application's menus, made once from the command table
// (ui_common/Commands.h) and shared by the menu bar of every window. Each
// item sends its command to the application's commands, which decide where
// it goes and whether it may be chosen: as its menu opens, and as a key
// that fires it is pressed (so that no shortcut waits for its menu to have
// been opened, nor follows the state of another window). The application's
// own commands (Quit Vardun, Settings…, Close Window) also act by their
// keys in the windows that show no menu bar, and every command by its key
// from a window's popover.
class MainMenu final : public QObject {
    Q_OBJECT

public:
    // `commands` and `documents` (Open Recent's) outlive the menu.
    MainMenu(ApplicationCommands& commands, DocumentOpener& documents);
    ~MainMenu() override;

    // A menu bar for `window` holding the shared menus.
    QMenuBar* makeMenuBar(QWidget* window) const;
    const QList<QMenu*>& menus() const { return menus_; }
    // The action of a command, or null; of a command with several items
    // (the find items, by tag), the first.
    QAction* action(const QString& selector) const { return actions_.value(selector); }
    // Every item that sends a command, in menu order.
    const QList<QAction*>& commandItems() const { return commandItems_; }
    QMenu* columnsMenu() const { return columnsMenu_; }
    ColumnsMenuController& columnsMenuController() const { return *columnsMenuController_; }
    RecentDocumentsMenu& recentDocumentsMenu() const { return *recentDocumentsMenu_; }
    // The open windows at the end of the Window menu.
    WindowListMenu& windowListMenu() const { return *windowListMenu_; }
    // Enables the menu's command items as the commands answer.
    void validate(QMenu* menu) const;

private:
    QMenu* addMenu(const QString& title);
    void addRows(QMenu* menu, const std::vector<MainMenuRow>& rows);
    QMenu* filledSubmenu(QMenu* menu, const QString& title);

    ApplicationCommands& commands_; // Not owned.
    DocumentOpener& documents_;     // Not owned.
    QList<QMenu*> menus_;           // Owned.
    QHash<QString, QAction*> actions_;
    QList<QAction*> commandItems_;
    QList<QAction*> keyedItems_;   // The command items that have keys.
    QMenu* columnsMenu_ = nullptr; // Owned by its parent menu.
    std::unique_ptr<ColumnsMenuController> columnsMenuController_;
    RecentDocumentsMenu* recentDocumentsMenu_ = nullptr;   // Owned by its menu.
    WindowListMenu* windowListMenu_ = nullptr;             // Owned by its menu.
    ShortcutValidation* shortcutValidation_ = nullptr;     // Owned.
    ApplicationShortcuts* applicationShortcuts_ = nullptr; // Owned.
};

} // namespace vardun
