#pragma once

// The completion panel under the search bar: one row per suggestion, a
// highlighted row that the arrows and the mouse share, a click accepts.

#include "filtering/SearchBarQueryText.h"

#include <QFrame>
#include <QLabel>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace vardun {

class SearchBarAutocompleteRowView;

class SearchBarAutocompleteContentView final : public QWidget {
    Q_OBJECT

public:
    explicit SearchBarAutocompleteContentView(QWidget* parent = nullptr);

    const std::vector<SearchBarAutocompleteSuggestion>& suggestions() const { return suggestions_; }
    // Rebuilds the rows.
    void setSuggestions(std::vector<SearchBarAutocompleteSuggestion> suggestions);
    std::optional<int> selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(std::optional<int> index);
    // Wrapping at both ends; nothing without suggestions.
    void selectPreviousSuggestion();
    void selectNextSuggestion();
    // The rows' texts and whether each is highlighted (for tests).
    std::vector<std::pair<QString, bool>> rows() const;

    std::function<void(int)> onHoverSuggestion;
    std::function<void(const SearchBarAutocompleteSuggestion&)> onCommitSuggestion;

protected:
    void leaveEvent(QEvent* event) override;

private:
    std::vector<SearchBarAutocompleteSuggestion> suggestions_;
    std::optional<int> selectedIndex_;
    std::vector<SearchBarAutocompleteRowView*> rowViews_;
    QVBoxLayout* stack_;
};

// The borderless panel; it never takes the focus from the field.
class SearchBarAutocompleteWindow final : public QFrame {
    Q_OBJECT

public:
    SearchBarAutocompleteWindow();
    SearchBarAutocompleteContentView* contentView() const { return contentView_; }

private:
    SearchBarAutocompleteContentView* contentView_;
};

// Fills, places, shows and hides the panel.
class SearchBarAutocompleteWindowController final : public QObject {
    Q_OBJECT

public:
    SearchBarAutocompleteWindowController();
    ~SearchBarAutocompleteWindowController() override;

    SearchBarAutocompleteWindow* window() const { return window_; }
    SearchBarAutocompleteContentView* contentView() const { return window_->contentView(); }
    bool isShown() const { return window_->isVisible(); }
    // As wide as `bar`, 8 pixels under it, the first row highlighted.
    void showSuggestions(std::vector<SearchBarAutocompleteSuggestion> suggestions, QWidget* bar);
    void hideSuggestions();
    void selectSuggestion(int index);

    std::function<void(const SearchBarAutocompleteSuggestion&)> onCommitSuggestion;

protected:
    // Clicks elsewhere and the window going inactive hide the panel.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SearchBarAutocompleteWindow* window_; // Owned (a top-level widget).
    QWidget* parentWindow_ = nullptr;
};

} // namespace vardun
