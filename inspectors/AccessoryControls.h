#pragma once

// The borderless image buttons of the message tabs' accessories (the
// divider that ends every accessory is MessageInspectorAccessorySeparator).

#include "foundation/settings_keys/SettingsKey.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QMenu;

namespace vardun {

// A borderless button of `width` showing the named image (or the symbol of
// that name), with the tool tip; without either image it shows the tool
// tip as its title, at least `width` wide.
QToolButton* makeAccessoryButton(const QString& imageName, const QString& toolTip, int width, QWidget* parent);

// The editor-options menu of a text pane's accessory: "Wrap Lines" (tag
// 0), "Indent Guides" (1), "Invisibles" (2), checked after the values read
// when the accessory was made; choosing an item toggles its value and
// stores it under its key. A change of the settings made elsewhere shows
// in the pane, not in these check marks.
class EditorOptionsMenuItems {
public:
    EditorOptionsMenuItems(const SettingsKey<bool>& wrapLines, const SettingsKey<bool>& indentGuides,
                           const SettingsKey<bool>& invisibles);

    bool wrapsLines() const { return values_[0]; }
    bool showsIndentGuides() const { return values_[1]; }
    bool showsInvisibles() const { return values_[2]; }

    // Each item sends itself to `clicked` (the accessory's slot).
    QMenu* makeMenu(QWidget* parent, QObject* receiver, const std::function<void(QObject*)>& clicked) const;
    // Below the button, 6 pixels left of it and 6 below, deleted when closed.
    static void popUp(QMenu* menu, const QWidget& button);
    // Toggles and stores the item's value; another sender does nothing.
    void toggle(QObject* sender);

private:
    const SettingsKey<bool>* keys_[3];
    bool values_[3];
};

} // namespace vardun
