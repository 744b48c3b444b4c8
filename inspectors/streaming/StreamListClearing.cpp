#include "inspectors/streaming/StreamListClearing.h"

#include <QMenu>
#include <QToolButton>

namespace vardun {

QMenu* StreamListClearing::makeMenu() const
{
    auto* menu = new QMenu;
    const auto clearing = clear;
    QObject::connect(menu->addAction(QStringLiteral("Clear")), &QAction::triggered, menu,
                     [clearing] { clearing(false); });
    QObject::connect(menu->addAction(dropTitle), &QAction::triggered, menu, [clearing] { clearing(true); });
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

} // namespace vardun
