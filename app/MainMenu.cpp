#include "app/MainMenu.h"

#include "app/ApplicationCommands.h"
#include "app/ColumnsMenuController.h"
#include "app/DocumentOpener.h"
#include "app/RecentDocumentsMenu.h"
#include "app/WindowListMenu.h"
#include "foundation/widgets/ApplicationShortcuts.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/ShortcutValidation.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vardun {

MainMenu::MainMenu(ApplicationCommands& commands, DocumentOpener& documents)
    : commands_(commands), documents_(documents)
{
    shortcutValidation_ = new ShortcutValidation([&commands](QAction* item) { return commands.validate(item); }, this);
    for (const MainMenuDescription& description : mainMenuDescription()) {
        QMenu* menu = addMenu(description.title);
        addRows(menu, description.rows);
        if (description.title == QLatin1String("&Window"))
            windowListMenu_ = new WindowListMenu(menu);
    }
    // Items are decided as their menu opens or their key is pressed; until
    // then none is offered that its window would refuse.
    for (QAction* item : commandItems_)
        item->setEnabled(commands_.validate(item));
    // The application's own keys act in every window, with or without the
    // menu bar; all of the menus' keys from a window's popover.
    QList<QAction*> applicationKeys;
    for (QAction* item : commandItems_) {
        if (item->shortcuts().isEmpty())
            continue;
        keyedItems_.append(item);
        if (commands_.isApplicationCommand(menuItemSelector(*item)))
            applicationKeys.append(item);
    }
    applicationShortcuts_ = new ApplicationShortcuts(applicationKeys, keyedItems_, this);
    // The tab items answer for the window's tabs as they change, so that a
    // screen reader finds them as a key would.
    connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted, this,
            [this](const QString& name) {
                if (name != QLatin1String(SessionWindowNotification::windowTabsDidChange))
                    return;
                for (const char* selector : {"selectNextTab:", "selectPreviousTab:"}) {
                    if (QAction* item = action(QString::fromLatin1(selector)))
                        item->setEnabled(commands_.validate(item));
                }
            });
}

MainMenu::~MainMenu()
{
    qDeleteAll(menus_);
}

QMenu* MainMenu::addMenu(const QString& title)
{
    auto* menu = new QMenu(title);
    menus_.append(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
    return menu;
}

void MainMenu::addRows(QMenu* menu, const std::vector<MainMenuRow>& rows)
{
    for (const MainMenuRow& row : rows) {
        switch (row.kind) {
        case MainMenuRow::Kind::separator:
            menu->addSeparator();
            break;
        case MainMenuRow::Kind::submenu:
            if (row.submenuRows.empty()) {
                filledSubmenu(menu, row.submenuTitle);
            } else {
                QMenu* submenu = menu->addMenu(row.submenuTitle);
                connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { validate(submenu); });
                addRows(submenu, row.submenuRows);
            }
            break;
        case MainMenuRow::Kind::command: {
            const CommandDescription& command = row.command;
            QAction* item = menu->addAction(command.title);
            item->setProperty(kMenuItemSelectorProperty, command.id);
            item->setProperty(kMenuItemTagProperty, command.tag);
            item->setShortcuts(command.shortcuts);
            item->setCheckable(command.checkable);
            connect(item, &QAction::triggered, this, [this, item] { commands_.perform(item); });
            if (!command.shortcuts.isEmpty())
                shortcutValidation_->watch(item);
            // Items of one command told apart by their tags: action() answers the first.
            if (!actions_.contains(command.id))
                actions_.insert(command.id, item);
            commandItems_.append(item);
            break;
        }
        }
    }
}

QMenu* MainMenu::filledSubmenu(QMenu* menu, const QString& title)
{
    QMenu* submenu = menu->addMenu(title);
    if (title == QLatin1String("Open Recent")) {
        DocumentOpener* documents = &documents_;
        recentDocumentsMenu_ = new RecentDocumentsMenu(
            submenu, documents_.recentDocuments(), [documents](const QString& path) { documents->openFiles({path}); });
    } else if (title == QLatin1String("Columns")) {
        columnsMenu_ = submenu;
        columnsMenuController_ = std::make_unique<ColumnsMenuController>(columnsMenu_);
    }
    return submenu;
}

void MainMenu::validate(QMenu* menu) const
{
    for (QAction* action : menu->actions()) {
        if (!menuItemSelector(*action).isEmpty())
            action->setEnabled(commands_.validate(action));
    }
}

QMenuBar* MainMenu::makeMenuBar(QWidget* window) const
{
    auto* bar = new QMenuBar(window);
    ResponderChain::followFocusBehindMenuBar(bar);
    for (QMenu* menu : menus_) {
        // Each bar holds titles of its own for the shared menus: assistive
        // technologies know a bar's item by its action, and the one a menu
        // has of itself would stay the first bar's, gone with it.
        auto* title = new QAction(menu->title(), bar);
        title->setMenu(menu);
        bar->addAction(title);
    }
    // Qt finds an item's key through the title its menu names as its own,
    // which is one bar's: the window holds the keys itself.
    if (window)
        window->addActions(keyedItems_);
    return bar;
}

} // namespace vardun

#include "moc_MainMenu.cpp"
