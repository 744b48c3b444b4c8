#include "find/FindBarSearchField.h"

#include "inspector_views/ActionBarSearchField.h"

#include <QScreen>

namespace vardun {

QMenu* makeRecentSearchesMenu(QWidget* parent)
{
    return makeRecentsMenuTemplate(QStringLiteral("Recent Searches"), parent);
}

namespace inspector {

FindBarSearchField::FindBarSearchField(QWidget* parent) : TextSearchField(parent)
{
    connect(searchButton(), &QToolButton::clicked, this, &FindBarSearchField::popUpSearchMenu);
    connect(this, &QLineEdit::returnPressed, this, [this] { addRecentSearch(text()); });
}

void FindBarSearchField::setRecentsAutosaveName(const std::optional<QString>& name)
{
    recents_.setAutosaveName(name);
    if (!searchMenuTemplate_ && name)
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

QMenu* FindBarSearchField::makeSearchMenu()
{
    if (!searchMenuTemplate_)
        return nullptr;
    return recents_.makeMenu(*searchMenuTemplate_, this, [this](const QString& recent) {
        setText(recent);
        emit textEdited(recent);
        emit returnPressed();
    });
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

#include "moc_FindBarSearchField.cpp"
