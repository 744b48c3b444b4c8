#include "launch_menu/LaunchMenu.h"

#include "launch_menu/LaunchDialogs.h"
#include "launch_menu/model/LaunchMenuController.h"

#include <QAction>
#include <QMenu>

namespace vardun {

LaunchMenu::LaunchMenu(QMenu* menu, QAction* before, LaunchMenuController& controller)
    : QObject(menu), controller_(controller)
{
    openApplication_ = new QAction(QStringLiteral("Open Application with Proxy…"), menu);
    openGoogleChrome_ = new QAction(QStringLiteral("Open Google Chrome with Proxy…"), menu);
    terminalMenu_ = new QMenu(QStringLiteral("Open Terminal with Proxy"), menu);
    menu->insertAction(before, openApplication_);
    menu->insertAction(before, openGoogleChrome_);
    menu->insertMenu(before, terminalMenu_);
    if (before)
        menu->insertSeparator(before);
    connect(openApplication_, &QAction::triggered, this, [this] { controller_.openApplicationWithProxy(); });
    connect(openGoogleChrome_, &QAction::triggered, this, [this] { controller_.openGoogleChromeWithProxy(); });
    connect(menu, &QMenu::aboutToShow, this, &LaunchMenu::validate);
    connect(terminalMenu_, &QMenu::aboutToShow, this, &LaunchMenu::rebuildTerminalMenu);
    validate();
}

void LaunchMenu::validate()
{
    openApplication_->setEnabled(controller_.isEnabled(LaunchMenuController::Command::openApplication));
    openGoogleChrome_->setText(QStringLiteral("Open %1 with Proxy…").arg(controller_.browserName()));
    openGoogleChrome_->setEnabled(controller_.isEnabled(LaunchMenuController::Command::openGoogleChrome));
}

void LaunchMenu::rebuildTerminalMenu()
{
    terminalMenu_->clear();
    for (const auto& item : controller_.terminalMenuItems()) {
        QAction* action = terminalMenu_->addAction(launchIcon(item.icon), item.title);
        action->setEnabled(item.enabled);
        if (!item.application)
            continue;
        connect(action, &QAction::triggered, this,
                [this, application = *item.application] { controller_.openTerminalWithProxy(application); });
    }
}

} // namespace vardun

#include "moc_LaunchMenu.cpp"
