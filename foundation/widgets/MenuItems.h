#pragma once

// Menu items made in one call: title, image by asset or symbol name, action,
// key equivalent and tag.
//
// Items have no receiver of their own: the action is a command name that the
// command router sends up the chain of responders (focus widget, its parents,
// the window, the registered responders). It is kept, with the tag, as a
// property of the QAction.
//
// A key equivalent is one character as the menus write it: a letter, digit or
// punctuation mark with Ctrl, an upper-case letter adding Shift; "\r", "\t",
// "\x1b" and "\x7f" name Return, Tab, Escape and Backspace.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>

#include <optional>

namespace vardun {

struct MenuItemImage {
    enum class Kind { asset, symbol };
    Kind kind;
    QString name;

    static MenuItemImage asset(QString name) { return {Kind::asset, std::move(name)}; }
    static MenuItemImage symbol(QString name) { return {Kind::symbol, std::move(name)}; }
};

inline constexpr char kMenuItemActionProperty[] = "vardunAction"; // QString; empty: no action
// The main menu's items name their command here ("newDocument:").
inline constexpr char kMenuItemSelectorProperty[] = "vardunSelector"; // QString
inline constexpr char kMenuItemTagProperty[] = "vardunTag";           // int
// Set on items shown in place of the item above them while Alt is held.
inline constexpr char kMenuItemAlternateProperty[] = "vardunAlternate"; // bool

// The command an item sends: its kMenuItemSelectorProperty, else its
// kMenuItemActionProperty; empty for none.
QString menuItemSelector(const QAction& item);

// The shortcut of a key equivalent with `modifiers` (Ctrl for a plain item);
// an empty key equivalent gives none.
QKeySequence keySequenceForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers);

// The item, owned by `parent`; an image that cannot be found leaves it without one.
QAction* menuItem(const QString& title, const std::optional<MenuItemImage>& image, const QString& action,
                  const QString& keyEquivalent, int tag, QObject* parent = nullptr);

// The item, appended to `menu`, which owns it.
QAction* addItem(QMenu& menu, const QString& title, const std::optional<MenuItemImage>& image, const QString& action,
                 const QString& keyEquivalent, int tag);

// As addItem(), with Alt alone as the modifier and marked as an alternate.
QAction* addAlternateItem(QMenu& menu, const QString& title, const std::optional<MenuItemImage>& image,
                          const QString& action, const QString& keyEquivalent, int tag);

// Qt menus have no alternate items of their own: shows each alternate of
// `menu` and its submenus in place of the item before it while Alt is held
// (`altHeld`), else that item. A menu's item under the keyboard moves to
// the one shown in its place.
void showAlternateItems(QMenu& menu, bool altHeld);
// Keeps showAlternateItems() following the Alt key: when `menu` opens, and
// on every press and release of Alt while it or a submenu of it is open
// (its submenus, also those made later, are followed from its opening on).
// Those key events go no further, so the menus stay open. Once per menu.
void followAlternateItems(QMenu& menu);

// Draws the menu's separators so that they show on the dark palette too,
// where the style's own line is barely darker than the menu. The menu
// owns what this sets up. Light menus keep the style's line.
void showSeparatorsOnDark(QMenu& menu);

} // namespace vardun
