#pragma once

// A shown menu picked as the user picks it: the pointer moved onto the item
// and a left click there, so the menu's own handling of the click runs.

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QWindow>

namespace vardun::testing {

// A left click on the item titled `title` of the shown `menu`; false when it
// has no such item that may be chosen.
inline bool clickMenuItem(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title && action->isEnabled()) {
            const QPoint at = menu.actionGeometry(action).center();
            QCursor::setPos(menu.mapToGlobal(at));
            QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

} // namespace vardun::testing
