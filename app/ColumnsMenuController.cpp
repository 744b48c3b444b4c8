#include "app/ColumnsMenuController.h"

#include "app/WindowOrder.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowTabGroup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace vardun {

namespace {

// The session window a top-level window shows: itself, or the selected tab
// of a tab group.
SessionWindowController* sessionControllerOf(QWidget* window)
{
    if (!window)
        return nullptr;
    if (auto* group = qobject_cast<WindowTabGroup*>(window))
        window = group->selectedWindow();
    return SessionWindowController::forWindow(window);
}

} // namespace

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
    SessionWindowController* controller = sessionControllerOf(keyWindow());
    if (!controller)
        controller = sessionControllerOf(mainWindow());
    if (controller && controller->populateMainMenuColumnsSubmenu(menu))
        return;
    menu->clear();
    QAction* none = menu->addAction(QStringLiteral("No Columns Available"));
    none->setEnabled(false);
}

} // namespace vardun

#include "moc_ColumnsMenuController.cpp"
