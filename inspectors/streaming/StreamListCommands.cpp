#include "inspectors/streaming/StreamListCommands.h"

#include "foundation/widgets/MenuItems.h"
#include "find/TextFindableInspector.h"
#include "ui_common/Commands.h"

#include <QMenu>
#include <QToolButton>

namespace vardun {

QMenu* StreamListClearing::makeMenu() const
{
    auto* menu = new QMenu;
    const auto clearing = clear;
    addCommandItem(*menu, QStringLiteral("clearStreamList:"), menu, [clearing] { clearing(false); });
    addCommandItem(*menu, dropCommand, menu, [clearing] { clearing(true); });
    return menu;
}

void StreamListClearing::install(QToolButton& trash, QWidget& list) const
{
    trash.setToolTip(toolTip);
    const StreamListClearing self = *this;
    for (QWidget* widget : {static_cast<QWidget*>(&trash), &list}) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [self, widget](const QPoint& at) {
            QMenu* menu = self.makeMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(widget->mapToGlobal(at));
        });
    }
}

bool validateStreamListMenuItem(const QAction& item, bool sorted)
{
    if (TextFindableInspector::sendsCommand(item, "performFindPanelAction:"))
        return item.property(kMenuItemTagProperty).toInt() == TextFindableInspector::showFindPanelTag;
    if (TextFindableInspector::sendsCommand(item, "clearSorting:"))
        return sorted;
    return true;
}

void focusStreamFilterField(const QWidget& list, QWidget& field)
{
    if (list.window()->windowHandle())
        field.setFocus(Qt::ShortcutFocusReason);
}

} // namespace vardun
