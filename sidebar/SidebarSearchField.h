#pragma once

// The host filter field under the sidebar: "Filter Hosts", "Use * and ? for
// matching" while focused, a magnifier that is filled in the detail accent
// while the field holds a filter, and Escape, which clears a text or, in an empty field,
// hands the focus on. Its magnifier opens the recent filters above it.
// Drawn as a capsule in the named colours "SidebarSearchFieldBackground"
// and "SidebarSearchFieldBorder".

#include "find/RecentSearches.h"

#include <QLineEdit>
#include <QPointer>

class QAction;
class QMenu;

namespace vardun {

class SidebarSearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit SidebarSearchField(QWidget* parent = nullptr);

    static QString placeholder() { return QStringLiteral("Filter Hosts"); }
    static QString focusedPlaceholder() { return QStringLiteral("Use * and ? for matching"); }

    // On while the text holds more than blanks.
    bool isSearchButtonOn() const { return searchButtonOn_; }

    // A filter is remembered when editing ends with more than blanks.
    const std::optional<QString>& recentsAutosaveName() const { return recents_.autosaveName(); }
    void setRecentsAutosaveName(const std::optional<QString>& name) { recents_.setAutosaveName(name); }
    QStringList recentSearches() const { return recents_.list(); }
    // Owned by the field from now on.
    void setSearchMenuTemplate(QMenu* menuTemplate);
    // The recents menu (owned by the caller); null without a template.
    // Picking a recent filter puts it in the field.
    QMenu* makeSearchMenu();
    void popUpSearchMenu();
    // 1 while its window is the main one (or it has none), else 0.5.
    qreal windowStateOpacity() const;

signals:
    // Escape in the empty field.
    void escapePressed();

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateSearchButton();
    void updateWindowStateAppearance();

    QAction* magnifier_;
    bool searchButtonOn_ = false;
    RecentSearches recents_;
    QPointer<QMenu> searchMenuTemplate_;
};

// The field in its strip under the sidebar, 8 pixels from each edge.
class SidebarSearchFieldController final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarSearchFieldController(QWidget* parent = nullptr);
    SidebarSearchField* searchField() const { return field_; }

    static constexpr const char* recentsAutosaveName = "SidebarRecentSearches";
    // "Recent Filters", "Item", a separator, "Clear Recents", "No Recents".
    static QMenu* makeSearchMenuTemplate();

private:
    SidebarSearchField* field_;
};

} // namespace vardun
