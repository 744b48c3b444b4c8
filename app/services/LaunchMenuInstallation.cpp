#include "app/services/LaunchMenuInstallation.h"

#include "app/MainMenu.h"
#include "launch_menu/LaunchDialogs.h"
#include "launch_menu/LaunchMenu.h"
#include "launch_menu/model/LaunchMenuController.h"

#include <QAction>
#include <QMenu>

namespace vardun {

LaunchMenu* installLaunchMenu(MainMenu& mainMenu)
{
    QAction* rules = mainMenu.action(QStringLiteral("openRuleManager:"));
    QMenu* proxyMenu = nullptr;
    for (QMenu* menu : mainMenu.menus()) {
        if (menu->actions().contains(rules))
            proxyMenu = menu;
    }
    if (!proxyMenu)
        return nullptr;
    // The dialogs keep no state: one serves every controller.
    static LaunchDialogs dialogs;
    auto* controller = new LaunchMenuController(dialogs, LaunchMenuController::defaultServices(), proxyMenu);
    return new LaunchMenu(proxyMenu, rules, *controller);
}

} // namespace vardun
