#include "inspectors/search/FindBarSearchField.h"

#include "foundation/widgets/MenuItems.h"
#include "inspectors/views/ActionBarSearchField.h"
#include "platform/UserDefaults.h"

#include <QScreen>

namespace vardun {

namespace {

QAction* addTemplateItem(QMenu& menu, const QString& title, int tag)
{
    QAction* item = menu.addAction(title);
    item->setProperty(kMenuItemTagProperty, tag);
    return item;
}

int tagOf(const QAction& item) { return item.property(kMenuItemTagProperty).toInt(); }

} // namespace

QMenu* makeRecentSearchesMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    addTemplateItem(*menu, QStringLiteral("Recent Searches"), kSearchFieldRecentsTitleMenuItemTag);
    addTemplateItem(*menu, QStringLiteral("Item"), kSearchFieldRecentsMenuItemTag);
    menu->addSeparator();
    addTemplateItem(*menu, QStringLiteral("Clear Recents"), kSearchFieldClearRecentsMenuItemTag);
    addTemplateItem(*menu, QStringLiteral("No Recents"), kSearchFieldNoRecentsMenuItemTag);
    return menu;
}

namespace inspector {

FindBarSearchField::FindBarSearchField(QWidget* parent) : TextSearchField(parent)
{
    connect(searchButton(), &QToolButton::clicked, this, &FindBarSearchField::popUpSearchMenu);
    connect(this, &QLineEdit::returnPressed, this, [this] { addRecentSearch(text()); });
}

void FindBarSearchField::setRecentsAutosaveName(const std::optional<QString>& name)
{
    recentsAutosaveName_ = name;
    if (!searchMenuTemplate_ && recentsAutosaveName_)
        setSearchMenuTemplate(makeRecentSearchesMenu());
}

void FindBarSearchField::setSearchMenuTemplate(QMenu* menuTemplate)
{
    if (searchMenuTemplate_ == menuTemplate)
        return;
    delete searchMenuTemplate_.data();
    searchMenuTemplate_ = menuTemplate;
    if (menuTemplate)
        menuTemplate->setParent(this, menuTemplate->windowFlags());
}

QStringList FindBarSearchField::recentSearches() const
{
    if (!recentsAutosaveName_)
        return {};
    return platform::UserDefaults::standard().object(*recentsAutosaveName_).value_or(QVariant()).toStringList();
}

void FindBarSearchField::addRecentSearch(const QString& text)
{
    if (!recentsAutosaveName_ || text.isEmpty())
        return;
    QStringList recents = recentSearches();
    recents.removeAll(text);
    recents.prepend(text);
    while (recents.size() > maximumRecents)
        recents.removeLast();
    platform::UserDefaults::standard().set(*recentsAutosaveName_, recents);
}

void FindBarSearchField::clearRecentSearches()
{
    if (recentsAutosaveName_)
        platform::UserDefaults::standard().remove(*recentsAutosaveName_);
}

QMenu* FindBarSearchField::makeSearchMenu()
{
    if (!searchMenuTemplate_)
        return nullptr;
    auto* menu = new QMenu;
    const QStringList recents = recentSearches();
    for (QAction* item : searchMenuTemplate_->actions()) {
        if (item->isSeparator()) {
            if (!recents.isEmpty())
                menu->addSeparator();
            continue;
        }
        switch (tagOf(*item)) {
        case kSearchFieldRecentsTitleMenuItemTag:
            if (!recents.isEmpty())
                menu->addAction(item->text())->setEnabled(false);
            break;
        case kSearchFieldRecentsMenuItemTag:
            for (const QString& recent : recents) {
                connect(menu->addAction(recent), &QAction::triggered, this, [this, recent] {
                    setText(recent);
                    emit textEdited(recent);
                    emit returnPressed();
                });
            }
            break;
        case kSearchFieldClearRecentsMenuItemTag:
            if (!recents.isEmpty())
                connect(menu->addAction(item->text()), &QAction::triggered, this, &FindBarSearchField::clearRecentSearches);
            break;
        case kSearchFieldNoRecentsMenuItemTag:
            if (recents.isEmpty())
                menu->addAction(item->text())->setEnabled(false);
            break;
        default: menu->addAction(item->text()); break;
        }
    }
    return menu;
}

QRect FindBarSearchField::menuConfinementRect(const QRect& screen) const
{
    return menuConfinementAbove(*this, screen, recentSearches().isEmpty() ? 14 : 30);
}

void FindBarSearchField::popUpSearchMenu()
{
    QMenu* menu = makeSearchMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect();
    menu->popup(menuPositionAbove(*searchButton(), menuConfinementRect(screen), menu->sizeHint()));
}

} // namespace inspector

} // namespace vardun
