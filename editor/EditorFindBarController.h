#pragma once

// The find bar of the editing hosts of the code editor (the request body
// editor, the rules editor): the inspectors' find bar (search field with
// recents, options and match hint; Previous/Next; Done) under a separator
// line, sliding up from the host's bottom edge in 0.15 s. It never searches
// itself: its client searches in the editor page. A search is sent only
// when the text or an option changed since the last one, except after
// refreshSearch() (the editor's content changed), which asks again.
// Main thread only.

#include "editor/EditorFinderClient.h"
#include "find/TextFindBarController.h"

#include <QColor>
#include <QAction>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace vardun {

struct EditorFindBarConfiguration {
    double controlBottomSpacing = 8;
    double controlHorizontalSpacing = 8;
    // The separator line's colour; the palette's mid colour when none.
    std::optional<QColor> separatorColor;
    std::optional<QString> recentsAutosaveName;
};

// The line on top of the bar.
class FindBarSeparator final : public QWidget {
    Q_OBJECT

public:
    explicit FindBarSeparator(QWidget* parent = nullptr);
    std::optional<QColor> separatorColor;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class EditorFindBarController final : public QObject {
    Q_OBJECT

public:
    static constexpr int slideMilliseconds = 150;

    explicit EditorFindBarController(EditorFindBarConfiguration configuration, QObject* parent = nullptr);
    ~EditorFindBarController() override;

    const EditorFindBarConfiguration& configuration() const { return configuration_; }
    EditorFinderClient* finderClient() const;
    // A QObject implementing EditorFinderClient; held weakly. Without one
    // searches, readiness calls and cancels do nothing.
    void setFinderClient(QObject* client);

    // The bar; its host places it by viewBottomConstraint().
    QWidget* view();
    FindBarSeparator* separator() { return separator_; }
    TextFindBarController& bar() { return *bar_; }
    inspector::FindBarSearchField* searchField() { return bar_->searchField(); }
    // How far the bar's bottom lies below the host's: the bar's height
    // hidden, 0 shown. None until the host sets it (show and hide do
    // nothing until then).
    const std::optional<double>& viewBottomConstraint() const { return bar_->bottomAnchorConstant(); }
    void setViewBottomConstraint(std::optional<double> constant) { bar_->setBottomAnchorConstant(constant); }

    bool isFindBarActive();
    bool isBeingSearched() const { return bar_->isBeingSearched; }
    int count() const { return bar_->matchingStat.count(); }
    int position() const { return bar_->matchingStat.position; }

    void showFindBar();
    void hideFindBar();
    // An empty text is ignored.
    void setSearchText(const QString& text, bool focusing);
    void performSearch(bool focusing);
    // The content changed: the same search again, without moving to a match.
    void refreshSearch();
    void performFindNext();
    void performFindPrevious();
    void resetMatchState(bool shouldUpdateHintLabel);
    void resetPosition();

    // The find menu's commands in the bar's host: Find, Find Next, Find
    // Previous and Use Selection for Find (a selection in a text field of
    // `host` first, else the editor's). Nothing without a client.
    void performFindPanelAction(QObject* sender, QWidget* host);
    void centerSelectionInVisibleArea();
    // Whether a find command is available; none for other commands.
    std::optional<bool> validateFindMenuItem(QAction* item) const;

signals:
    void viewBottomConstraintChanged(double constant);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorFindBarConfiguration configuration_;
    std::unique_ptr<TextFindBarController> bar_;
    QPointer<QWidget> view_;
    FindBarSeparator* separator_ = nullptr;
};

} // namespace vardun
