#pragma once

// The search window's two controls above its content: the search field
// (the text, the three match options in its menu, recent searches; Return
// asks for a search) and the scope bar ("Filtered Only" and the six parts
// of an exchange, as capsule toggles). Both edit the window's parameters
// and start nothing themselves.

#include "find/RecentSearches.h"
#include "ui_common/CutPasteNotice.h"
#include "session_search/SessionSearchParameters.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>

class QAction;
class QMenu;
class QScrollArea;

namespace vardun {

class SessionSearchField final : public QLineEdit {
    Q_OBJECT

public:
    static constexpr const char* recentsAutosaveName = "SessionRecentSearches";
    // The most the field holds, as every search field.
    static constexpr int maximumTextLength = kSearchFieldMaximumLength;

    SessionSearchField(SessionSearchParameters& parameters, const QString& placeholder, QWidget* parent = nullptr);

    // The menu of the magnifier, made anew: the three options checked from
    // the parameters, then the recent searches.
    QMenu* makeSearchMenu();
    RecentSearches& recentSearches() { return recents_; }
    // Toggles an option from its menu item (a mixed item turns on).
    void toggleOption(SessionSearchParameters::Option option, QAction* item);
    // Whether the text is what was left of a paste (or a drop) cut at the
    // field's limit, until it is changed.
    bool holdsCutText() const { return cutPaste_->holdsCutText(); }

signals:
    // Return was pressed; the text is the query.
    void searchRequested();
    void holdsCutTextChanged(bool holds);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The field takes the focus when it first appears, never again: a
    // window shown again keeps the focus where the user left it.
    void showEvent(QShowEvent* event) override;

private:
    SessionSearchParameters& parameters_;
    RecentSearches recents_;
    QAction* magnifier_;
    CutPasteWatch* cutPaste_;
    bool appeared_ = false;
};

// A capsule that is on or off: the accent capsule with white text when on,
// the bar's own grey when off; dimmed while the window is not active.
class SessionSearchCapsuleToggle final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SessionSearchCapsuleToggle(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    struct Appearance {
        QColor background;
        QColor foreground;
    };
    // The colours of a capsule, from the named colours the composer's tab
    // strip uses too.
    static Appearance appearance(bool on, bool activeWindow, bool pressed, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

class SessionSearchScopeBar final : public QWidget {
    Q_OBJECT

public:
    explicit SessionSearchScopeBar(SessionSearchParameters& parameters, QWidget* parent = nullptr);

    // The toggle of an option (filteredOnly and the six in… options).
    SessionSearchCapsuleToggle* toggle(SessionSearchParameters::Option option) const;

private:
    void follow(SessionSearchParameters::Option option);

    SessionSearchParameters& parameters_;
    std::array<QPointer<SessionSearchCapsuleToggle>, SessionSearchParameters::optionCount> toggles_ {};
    QScrollArea* scroll_;
};

} // namespace vardun
