#include "inspectors/AccessoryControls.h"

#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"

#include <QAction>
#include <QMenu>

namespace vardun {

QToolButton* makeAccessoryButton(const QString& imageName, const QString& toolTip, int width, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    std::optional<Image> image = namedImage(imageName, toolTip);
    if (!image)
        image = symbolImage(imageName, toolTip);
    if (image && !image->icon.isNull()) {
        button->setIcon(image->icon);
        button->setFixedWidth(width);
    } else {
        // Without the image the title must be readable.
        button->setText(toolTip);
        button->setMinimumWidth(width);
    }
    return button;
}

EditorOptionsMenuItems::EditorOptionsMenuItems(const SettingsKey<bool>& wrapLines,
                                               const SettingsKey<bool>& indentGuides,
                                               const SettingsKey<bool>& invisibles)
    : keys_ {&wrapLines, &indentGuides, &invisibles}, values_ {wrapLines.get(), indentGuides.get(), invisibles.get()}
{
}

QMenu* EditorOptionsMenuItems::makeMenu(QWidget* parent, QObject* receiver,
                                        const std::function<void(QObject*)>& clicked) const
{
    auto* menu = new QMenu(parent);
    const QString titles[] = {QStringLiteral("Wrap Lines"), QStringLiteral("Indent Guides"),
                              QStringLiteral("Invisibles")};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* item = addItem(*menu, titles[tag], std::nullopt, QString(), QString(), tag);
        item->setCheckable(true);
        item->setChecked(values_[tag]);
        QObject::connect(item, &QAction::triggered, receiver, [clicked, item] { clicked(item); });
    }
    return menu;
}

void EditorOptionsMenuItems::popUp(QMenu* menu, const QWidget& button)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button.mapToGlobal(QPoint(-6, button.height() + 6)));
}

void EditorOptionsMenuItems::toggle(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    const int tag = item->property(kMenuItemTagProperty).toInt();
    if (tag < 0 || tag > 2)
        return;
    values_[tag] = !values_[tag];
    keys_[tag]->set(values_[tag]);
}

} // namespace vardun
