#pragma once

// The search field of the inspector find bar: the find bars' field
// (TextSearchField: options control and match hint inside it) with recent
// searches. Naming the recents (recentsAutosaveName) gives a field without
// a menu template the recent-searches template; the recents are kept in the
// preferences under that name, shared by every field of the same name. A
// search is remembered when Return is pressed in the field. The magnifier
// opens the menu built from the template, kept above the field.

#include "ui_common/FindBarSearchField.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace vardun {

// The tags of a search menu template's items.
inline constexpr int kSearchFieldRecentsTitleMenuItemTag = 1000;
inline constexpr int kSearchFieldRecentsMenuItemTag = 1001;
inline constexpr int kSearchFieldClearRecentsMenuItemTag = 1002;
inline constexpr int kSearchFieldNoRecentsMenuItemTag = 1003;

// A new template: "Recent Searches" (1000), the placeholder "Item" that
// stands for each recent search (1001), a separator, "Clear Recents" (1002),
// "No Recents" (1003). No item has an action or a key equivalent.
QMenu* makeRecentSearchesMenu(QWidget* parent = nullptr);

namespace inspector {

class FindBarSearchField final : public TextSearchField {
    Q_OBJECT

public:
    static constexpr int maximumRecents = 10;

    explicit FindBarSearchField(QWidget* parent = nullptr);

    const std::optional<QString>& recentsAutosaveName() const { return recentsAutosaveName_; }
    void setRecentsAutosaveName(const std::optional<QString>& name);

    // The template the search menu is built from; null until one is set.
    QMenu* searchMenuTemplate() const { return searchMenuTemplate_; }
    // Owned by the field from now on.
    void setSearchMenuTemplate(QMenu* menuTemplate);

    // Most recent first; empty without a recents name.
    QStringList recentSearches() const;
    void addRecentSearch(const QString& text);
    void clearRecentSearches();

    // The search menu as it would open now: the template filled with the
    // recent searches. Owned by the caller.
    QMenu* makeSearchMenu();
    // The part of `screen` (global coordinates) above a line 30 above the
    // field's bottom edge with recent searches, 14 without; null when the
    // field is not in a window.
    QRect menuConfinementRect(const QRect& screen) const;

private:
    void popUpSearchMenu();

    std::optional<QString> recentsAutosaveName_;
    QPointer<QMenu> searchMenuTemplate_;
};

} // namespace inspector

} // namespace vardun
