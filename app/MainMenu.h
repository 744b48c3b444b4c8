#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vardun {

class AppDelegate;
class ColumnsMenuController;
class RecentDocumentsMenu;

// The application's menus, made once and shared by the menu bar of every
// window. Each command is an action named by the selector it sends to the
// delegate ("newDocument:", ...); items are enabled by the delegate's
// validation each time their menu opens.
class MainMenu final : public QObject {
    Q_OBJECT

public:
    explicit MainMenu(AppDelegate& delegate);
    ~MainMenu() override;

    // A menu bar for `window` holding the shared menus.
    QMenuBar* makeMenuBar(QWidget* window) const;
    const QList<QMenu*>& menus() const { return menus_; }
    // The action of a command, or null; of a command with several items
    // (the find items, by tag), the first.
    QAction* action(const QString& selector) const { return actions_.value(selector); }
    QMenu* columnsMenu() const { return columnsMenu_; }
    ColumnsMenuController& columnsMenuController() const { return *columnsMenuController_; }
    RecentDocumentsMenu& recentDocumentsMenu() const { return *recentDocumentsMenu_; }
    // Enables the menu's command items as the delegate answers.
    void validate(QMenu* menu) const;

private:
    QMenu* addMenu(const QString& title);
    QAction* addCommand(QMenu* menu, const QString& title, const QString& selector, std::function<void(QObject*)> run,
                        const QKeySequence& shortcut = {});

    AppDelegate& delegate_; // Not owned.
    QList<QMenu*> menus_;   // Owned.
    QHash<QString, QAction*> actions_;
    QMenu* columnsMenu_ = nullptr; // Owned by its parent menu.
    std::unique_ptr<ColumnsMenuController> columnsMenuController_;
    RecentDocumentsMenu* recentDocumentsMenu_ = nullptr; // Owned by its menu.
};

} // namespace vardun
