#include "composer/EditorTabBar.h"

#include "composer/EditorNavigationControl.h"
#include "composer/model/RequestDraft.h"

#include <QHBoxLayout>

namespace vardun {

EditorTabBarController::EditorTabBarController(const RequestDraft& draft, QWidget* parent)
    : NavigationControlController(parent), control_(new EditorNavigationControl)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addStretch();
    layout->addWidget(control_);
    layout->addStretch();
    setFixedHeight(40);
    setNavigationControl(control_);
    setDelegate(this);
    QList<NavigationItem> items;
    for (const auto& [tab, text] : RawValues<EditorTab>::cases)
        items.append(NavigationItem(QString::fromLatin1(text), QString::fromLatin1(text)));
    const EditorTab first = draft.urlParameters.empty() ? EditorTab::headers : EditorTab::urlParams;
    setItems(items, rawValue(first));
}

std::optional<EditorTab> EditorTabBarController::selectedTab() const
{
    if (!selectedItem())
        return std::nullopt;
    return fromRawValue<EditorTab>(selectedItem()->title());
}

void EditorTabBarController::setSelectedTab(EditorTab tab)
{
    setSelectedItem(rawValue(tab));
}

void EditorTabBarController::navigationControlControllerDidSelect(NavigationControlController&,
                                                                  const NavigationItem& item)
{
    if (const auto tab = fromRawValue<EditorTab>(item.title()))
        emit tabSelected(*tab);
}

void EditorTabBarController::adjustNavigationControl()
{
    control_->setMinimumWidth(control_->sizeHint().width());
    control_->fillEqually();
}

} // namespace vardun

#include "moc_EditorTabBar.cpp"
