#include "foundation/widgets/MenuItems.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QVariant>

namespace vardun {

namespace {

int keyOf(QChar c)
{
    switch (c.unicode()) {
    case '\r':
    case '\n':
        return Qt::Key_Return;
    case '\t':
        return Qt::Key_Tab;
    case 0x1b:
        return Qt::Key_Escape;
    case 0x08:
    case 0x7f:
        return Qt::Key_Backspace;
    default:
        return c.toUpper().unicode(); // Qt's key codes of printable ASCII are the upper-case characters
    }
}

void setImage(QAction& item, const std::optional<MenuItemImage>& image)
{
    if (!image)
        return;
    const std::optional<Image> found = image->kind == MenuItemImage::Kind::asset ? namedImage(image->name, QString())
                                                                                 : symbolImage(image->name);
    if (found)
        item.setIcon(found->icon);
}

QAction* makeItem(const QString& title, const QString& action, const QString& keyEquivalent, int tag,
                  Qt::KeyboardModifiers modifiers, QObject* parent)
{
    auto* item = new QAction(title, parent);
    item->setProperty(kMenuItemActionProperty, action);
    item->setShortcut(keySequenceForKeyEquivalent(keyEquivalent, modifiers));
    item->setProperty(kMenuItemTagProperty, tag);
    return item;
}

bool isAlternate(const QAction* item)
{
    return item->property(kMenuItemAlternateProperty).toBool();
}

// The menu at the top of a menu's submenu chain: an open submenu takes the
// keys, but its parents show alternates too.
QMenu& rootMenu(QMenu& menu)
{
    QMenu* root = &menu;
    while (auto* parent = qobject_cast<QMenu*>(root->parentWidget()))
        root = parent;
    return *root;
}

// Follows the Alt key while its menu is open.
class AlternateItemsFollower final : public QObject {
public:
    explicit AlternateItemsFollower(QMenu& menu) : QObject(&menu)
    {
        // Before the menu takes its size, so that it opens with the right items.
        connect(&menu, &QMenu::aboutToShow, this, [&menu] {
            // Submenus are made anew by whoever fills the menu: follow them
            // from its opening on.
            for (QAction* item : menu.actions()) {
                if (QMenu* submenu = item->menu())
                    followAlternateItems(*submenu);
            }
            showAlternateItems(menu, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
        });
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        const bool altKey = (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
                            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt;
        if (!menu || !altKey)
            return false;
        showAlternateItems(rootMenu(*menu), event->type() == QEvent::KeyPress);
        // Qt's menus take Alt for the menu bar's keyboard navigation and
        // close on it: here it only changes the items.
        return true;
    }
};

constexpr const char* kFollowsAlternatesProperty = "vardunFollowsAlternates";

} // namespace

void showAlternateItems(QMenu& menu, bool altHeld)
{
    // So that Return picks what the menu shows under the keyboard.
    QAction* const active = menu.activeAction();
    QAction* activeNow = nullptr;
    QAction* previous = nullptr;
    for (QAction* item : menu.actions()) {
        if (isAlternate(item)) {
            item->setVisible(altHeld);
            if (previous) {
                previous->setVisible(!altHeld);
                if (active == (altHeld ? previous : item))
                    activeNow = altHeld ? item : previous;
            }
        } else {
            previous = item;
        }
        if (QMenu* submenu = item->menu())
            showAlternateItems(*submenu, altHeld);
    }
    if (activeNow)
        menu.setActiveAction(activeNow);
}

void followAlternateItems(QMenu& menu)
{
    if (menu.property(kFollowsAlternatesProperty).toBool())
        return;
    menu.setProperty(kFollowsAlternatesProperty, true);
    new AlternateItemsFollower(menu);
}

QString menuItemSelector(const QAction& item)
{
    const QString selector = item.property(kMenuItemSelectorProperty).toString();
    return selector.isEmpty() ? item.property(kMenuItemActionProperty).toString() : selector;
}

QKeySequence keySequenceForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers)
{
    if (keyEquivalent.isEmpty())
        return {};
    const QChar c = keyEquivalent.front();
    if (c.isLetter() && c.isUpper())
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(keyOf(c))));
}

QAction* menuItem(const QString& title, const std::optional<MenuItemImage>& image, const QString& action,
                  const QString& keyEquivalent, int tag, QObject* parent)
{
    QAction* item = makeItem(title, action, keyEquivalent, tag, Qt::ControlModifier, parent);
    setImage(*item, image);
    return item;
}

QAction* addItem(QMenu& menu, const QString& title, const std::optional<MenuItemImage>& image, const QString& action,
                 const QString& keyEquivalent, int tag)
{
    QAction* item = menuItem(title, image, action, keyEquivalent, tag, &menu);
    menu.addAction(item);
    return item;
}

QAction* addAlternateItem(QMenu& menu, const QString& title, const std::optional<MenuItemImage>& image,
                          const QString& action, const QString& keyEquivalent, int tag)
{
    QAction* item = makeItem(title, action, keyEquivalent, tag, Qt::AltModifier, &menu);
    item->setProperty(kMenuItemAlternateProperty, true);
    setImage(*item, image);
    menu.addAction(item);
    return item;
}

namespace {

// The style's separator is a fixed dark shade: on the dark palette's menu
// it vanishes. There it is the text colour, faint.
class SeparatorsOnDarkStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator
            || !item->text.isEmpty() || appearanceOf(option->palette) != Appearance::dark) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QColor line = option->palette.color(QPalette::WindowText);
        line.setAlphaF(0.2f);
        const int margin = 5;
        const int y = option->rect.center().y();
        painter->save();
        painter->setPen(line);
        painter->drawLine(option->rect.left() + margin, y, option->rect.right() - margin, y);
        painter->restore();
    }
};

} // namespace

void showSeparatorsOnDark(QMenu& menu)
{
    auto* style = new SeparatorsOnDarkStyle;
    style->setParent(&menu);
    menu.setStyle(style);
}

} // namespace vardun
