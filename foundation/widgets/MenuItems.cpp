#include "foundation/widgets/MenuItems.h"

#include "foundation/widgets/Images.h"

#include <QVariant>

namespace vardun {

namespace {

int keyOf(QChar c)
{
    switch (c.unicode()) {
    case '\r':
    case '\n': return Qt::Key_Return;
    case '\t': return Qt::Key_Tab;
    case 0x1b: return Qt::Key_Escape;
    case 0x08:
    case 0x7f: return Qt::Key_Backspace;
    default: return c.toUpper().unicode(); // Qt's key codes of printable ASCII are the upper-case characters
    }
}

void setImage(QAction& item, const std::optional<MenuItemImage>& image)
{
    if (!image)
        return;
    const std::optional<Image> found = image->kind == MenuItemImage::Kind::asset
        ? namedImage(image->name, QString())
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

} // namespace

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

} // namespace vardun
