#pragma once

// The search field of the inspector find bar: the find bars' field
// (TextSearchField: options control and match hint inside it) with recent
// searches. Naming the recents (recentsAutosaveName) gives a field without
// a menu template the recent-searches template; the recents are kept in the
// preferences under that name, shared by every field of the same name. A
// search is remembered when Return is pressed in the field. The magnifier
// opens the menu built from the template, kept above the field.

#include "find/RecentSearches.h"
#include "ui_common/FindBarSearchField.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace vardun {

// A recents template titled "Recent Searches".
QMenu* makeRecentSearchesMenu(QWidget* parent = nullptr);

namespace inspector {

class FindBarSearchField final : public TextSearchField {
    Q_OBJECT

public:
    static constexpr int maximumRecents = RecentSearches::maximumCount;

    explicit FindBarSearchField(QWidget* parent = nullptr);

    const std::optional<QString>& recentsAutosaveName() const { return recents_.autosaveName(); }
    void setRecentsAutosaveName(const std::optional<QString>& name);

    // The template the search menu is built from; null until one is set.
    QMenu* searchMenuTemplate() const { return searchMenuTemplate_; }
    // Owned by the field from now on.
    void setSearchMenuTemplate(QMenu* menuTemplate);

    // Most recent first; empty without a recents name.
    QStringList recentSearches() const { return recents_.list(); }
    void addRecentSearch(const QString& text) { recents_.add(text); }
    void clearRecentSearches() { recents_.clear(); }

    // The search menu as it would open now: the template filled with the
    // recent searches. Owned by the caller.
    QMenu* makeSearchMenu();
    // The part of `screen` (global coordinates) above a line 30 above the
    // field's bottom edge with recent searches, 14 without; null when the
    // field is not in a window.
    QRect menuConfinementRect(const QRect& screen) const;

private:
    void popUpSearchMenu();

    RecentSearches recents_;
    QPointer<QMenu> searchMenuTemplate_;
};

} // namespace inspector

} // namespace vardun
