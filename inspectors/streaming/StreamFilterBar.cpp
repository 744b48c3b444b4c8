#include "inspectors/streaming/StreamFilterBar.h"

#include "foundation/widgets/Images.h"

#include <QAction>
#include <QStyle>
#include <QToolButton>

namespace vardun {

void styleStreamTrashButton(QToolButton& button)
{
    button.setFixedSize(22, 22);
    button.setAutoRaise(true);
    button.setAccessibleName(QStringLiteral("Clear"));
    std::optional<Image> trash = symbolImage(QStringLiteral("trash"), QStringLiteral("Clear"));
    if (!trash || trash->icon.isNull())
        trash = symbolImage(QStringLiteral("user-trash"), QStringLiteral("Clear"));
    button.setIcon(trash && !trash->icon.isNull() ? trash->icon : button.style()->standardIcon(QStyle::SP_TrashIcon));
    button.setIconSize(QSize(14, 14));
}

std::optional<bool> flipStreamMenuItem(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return std::nullopt;
    item->setCheckable(true);
    item->setChecked(!item->isChecked());
    return item->isChecked();
}

} // namespace vardun
