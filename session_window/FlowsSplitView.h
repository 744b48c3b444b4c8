#pragma once

// The flows area: the flow list above the flow detail, split by a divider
// hidden under the flow navigation bar. The bar covers the divider and 1
// pixel of each pane; dragging the bar beside its control moves the
// divider, a double click collapses or restores the list.

#include "session_window/FlowNavigationBar.h"
#include "ui_common/PanesSplitView.h"

#include <QPointer>
#include <QSplitterHandle>
#include <QWidget>

#include <optional>

namespace vardun {

// The divider: paints nothing; a double click asks for the list to be
// toggled.
class FlowsSplitHandle final : public QSplitterHandle {
    Q_OBJECT

public:
    using QSplitterHandle::QSplitterHandle;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class FlowsSplitView final : public PanesView {
    Q_OBJECT

public:
    explicit FlowsSplitView(QWidget* parent = nullptr);

    // The bar lies over the divider, above the panes; it is not a pane.
    FlowNavigationBarController* navigationBar() const { return navigationBar_; }
    void setNavigationBar(FlowNavigationBarController* bar);

    // The bar's height less 2 with a bar, else 1: the divider's thickness.
    int barAllowance() const;
    // The height the panes share.
    int usableHeight() const { return height() - barAllowance(); }

    // Puts the divider `position` pixels below the top (0 collapses the
    // list, the usable height the detail).
    void setDividerPosition(int position);
    // The list's height; 0 when collapsed.
    int dividerPosition() const;

    // Places the bar over the divider: its top 1 pixel above the list's
    // bottom, or with the list collapsed its bottom 1 pixel below the
    // detail's top.
    void layoutNavigationBar();

signals:
    void dividerDoubleClicked();

protected:
    QSplitterHandle* createHandle() override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<FlowNavigationBarController> navigationBar_;
};

// Owns the flows split (its view): keeps the bar on the divider, toggles
// the list on a double click and switches the saving of the divider
// position under "FlowsSplitView" as the window asks.
class FlowsSplitViewController final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* autosaveName = "FlowsSplitView";

    explicit FlowsSplitViewController(QWidget* parent = nullptr);

    FlowsSplitView* splitView() const { return splitView_; }

    // Adds the list and the detail as collapsible panes with a minimum
    // thickness.
    void addListPane(QWidget* list, int minimumThickness);
    void addDetailPane(QWidget* detail, int minimumThickness);

    void updateNavigationBarLayout();
    // Collapses the list when both panes show, else brings it back: to the
    // proportion it had when a double click collapsed it (at least its
    // minimum thickness), or to the middle after a drag collapsed a pane.
    void toggleListPane();
    // The first switch-on applies the saved layout, never leaving a pane
    // collapsed; a later one keeps the layout the window had when saving was
    // switched off.
    void setLayoutAutosaveEnabled(bool enabled);

    bool collapsedByDoubleClick() const { return collapsedByDoubleClick_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<double> currentRatio() const;
    // A window opens with the list and the inspector sharing the height
    // equally, unless it took a saved layout meanwhile.
    void splitEvenlyUnlessRestored();

    FlowsSplitView* splitView_;
    int listMinimumThickness_ = 0;
    double dividerPositionRatioBeforeCollapse_ = 0;
    bool collapsedByDoubleClick_ = false;
    bool hasRestoredInitialAutosavedLayout_ = false;
    bool hasCompletedInitialAppearance_ = false;
    std::optional<double> dividerPositionRatioBeforeAutosavingDisabled_;
};

} // namespace vardun
