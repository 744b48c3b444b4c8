#include "find/RecentSearches.h"

#include "foundation/widgets/MenuItems.h"
#include "platform/UserDefaults.h"

#include <QFontMetrics>
#include <QMenu>

namespace vardun {

namespace {

QAction* addTemplateItem(QMenu& menu, const QString& title, int tag)
{
    QAction* item = menu.addAction(title);
    item->setProperty(kMenuItemTagProperty, tag);
    return item;
}

int tagOf(const QAction& item)
{
    return item.property(kMenuItemTagProperty).toInt();
}

} // namespace

QMenu* makeRecentsMenuTemplate(const QString& title, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    addTemplateItem(*menu, title, kSearchFieldRecentsTitleMenuItemTag);
    addTemplateItem(*menu, QStringLiteral("Item"), kSearchFieldRecentsMenuItemTag);
    menu->addSeparator();
    addTemplateItem(*menu, QStringLiteral("Clear Recents"), kSearchFieldClearRecentsMenuItemTag);
    addTemplateItem(*menu, QStringLiteral("No Recents"), kSearchFieldNoRecentsMenuItemTag);
    return menu;
}

QString recentSearchMenuTitle(const QString& text, const QFontMetrics& metrics, int width)
{
    QString title = text;
    for (QChar& c : title)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    title = metrics.elidedText(title, Qt::ElideRight, width);
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QStringList RecentSearches::list() const
{
    if (!autosaveName_)
        return {};
    QStringList recents = platform::UserDefaults::standard().object(*autosaveName_).value_or(QVariant()).toStringList();
    recents.removeIf([](const QString& recent) { return recent.size() > longestRemembered; });
    return recents;
}

void RecentSearches::add(const QString& text)
{
    if (!autosaveName_ || text.isEmpty() || text.size() > longestRemembered)
        return;
    QStringList recents = list();
    recents.removeAll(text);
    recents.prepend(text);
    while (recents.size() > maximumCount)
        recents.removeLast();
    platform::UserDefaults::standard().set(*autosaveName_, recents);
}

void RecentSearches::clear()
{
    if (autosaveName_)
        platform::UserDefaults::standard().remove(*autosaveName_);
}

QMenu* RecentSearches::makeMenu(const QMenu& menuTemplate, QObject* context,
                                const std::function<void(const QString&)>& pick)
{
    auto* menu = new QMenu;
    const QStringList recents = list();
    for (QAction* item : menuTemplate.actions()) {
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
            for (const QString& recent : recents)
                QObject::connect(menu->addAction(recentSearchMenuTitle(recent, menu->fontMetrics(), menuTitleWidth)),
                                 &QAction::triggered, context, [pick, recent] { pick(recent); });
            break;
        case kSearchFieldClearRecentsMenuItemTag:
            if (!recents.isEmpty())
                QObject::connect(menu->addAction(item->text()), &QAction::triggered, context, [this] { clear(); });
            break;
        case kSearchFieldNoRecentsMenuItemTag:
            if (recents.isEmpty())
                menu->addAction(item->text())->setEnabled(false);
            break;
        default:
            menu->addAction(item->text());
            break;
        }
    }
    return menu;
}

} // namespace vardun
