#include "app/ColumnsMenuController.h"

#include "app/WindowOrder.h"
#include "session_window/SessionWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace vardun {

ColumnsMenuController::ColumnsMenuController(QMenu* columnsMenu)
    : keyWindow([] { return QApplication::activeWindow(); })
    , mainWindow([] { return WindowOrder::shared().mainWindow(); })
    , columnsMenu_(columnsMenu)
{
    if (columnsMenu)
        connect(columnsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(columnsMenu_); });
}

void ColumnsMenuController::menuNeedsUpdate(QMenu* menu)
{
    if (!columnsMenu_ || menu != columnsMenu_)
        return;
    SessionWindowController* controller = SessionWindowController::meantByCommandsFrom(keyWindow(), mainWindow());
    if (controller && controller->populateMainMenuColumnsSubmenu(menu))
        return;
    menu->clear();
    QAction* none = menu->addAction(QStringLiteral("No Columns Available"));
    none->setEnabled(false);
}

} // namespace vardun

#include "moc_ColumnsMenuController.cpp"
