#pragma once

// Recent searches of a field, kept in the preferences under the field's
// recents name (shared by every field of that name), most recent first.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFontMetrics;
class QMenu;
class QObject;
class QWidget;

namespace vardun {

// The tags of a recents menu template's items.
inline constexpr int kSearchFieldRecentsTitleMenuItemTag = 1000;
inline constexpr int kSearchFieldRecentsMenuItemTag = 1001;
inline constexpr int kSearchFieldClearRecentsMenuItemTag = 1002;
inline constexpr int kSearchFieldNoRecentsMenuItemTag = 1003;

// A new template: `title` (1000), the placeholder "Item" that stands for
// each recent search (1001), a separator, "Clear Recents" (1002), "No
// Recents" (1003). No item has an action or a key equivalent.
QMenu* makeRecentsMenuTemplate(const QString& title, QWidget* parent = nullptr);

// A recent search's menu title: line breaks and tabs as spaces, cut with
// an ellipsis to `width` pixels, "&" shown as itself (not a mnemonic).
QString recentSearchMenuTitle(const QString& text, const QFontMetrics& metrics, int width);

class RecentSearches {
public:
    static constexpr int maximumCount = 10;
    // Recents are short things a user typed: a longer text (a paste of a
    // body) is searched but not remembered, kept ten deep in the
    // preferences and shown in a menu.
    static constexpr int longestRemembered = 1000;
    // The widest a recent's menu item is, in pixels.
    static constexpr int menuTitleWidth = 320;

    const std::optional<QString>& autosaveName() const { return autosaveName_; }
    void setAutosaveName(const std::optional<QString>& name) { autosaveName_ = name; }

    // Empty without a name; a text too long to remember (one stored before)
    // is left out.
    QStringList list() const;
    // Moves the text to the front; an empty text, or one longer than
    // longestRemembered, is not kept.
    void add(const QString& text);
    void clear();

    // The menu the template describes, filled with the recents (titled by
    // recentSearchMenuTitle()): the title and "Clear Recents" only with
    // recents, "No Recents" only without.
    // Picking a recent calls `pick`; the items act while `context` lives,
    // which must outlive this object. Owned by the caller.
    QMenu* makeMenu(const QMenu& menuTemplate, QObject* context, const std::function<void(const QString&)>& pick);

private:
    std::optional<QString> autosaveName_;
};

} // namespace vardun
