#pragma once

// The strip in the session window's toolbar: the quick-filter button, the
// query field and the request count. Drawn at half opacity while its
// window is not the main one.

#include "search_bar/SearchBarMetricsView.h"
#include "search_bar/SearchBarSearchField.h"

#include <QToolButton>
#include <QWidget>

#include <optional>

namespace vardun {

// The funnel button, 42 by 36 with a funnel of its own size in the middle:
// tinted with the accent while the quick filters are on, and the whole
// button in grey instead while its window is not the main one; a capsule
// behind the funnel while the pointer is over it.
class SearchBarQuickFilterButton final : public QToolButton {
    Q_OBJECT

public:
    explicit SearchBarQuickFilterButton(QWidget* parent = nullptr);
    bool isActive() const { return isActive_; }
    void setActive(bool active);
    bool isMouseOver() const { return isMouseOver_; }
    // The funnel's colour: while on, the interactive-control accent on a
    // light palette and the detail accent on a dark one; else the label's.
    QColor tintColor() const;
    // The capsule under the pointer: "GlassButtonHighlight" darkened on a
    // light palette (0.04, pressed 0.12), lightened on a dark one (0.08,
    // pressed 0.2). None while the pointer is elsewhere.
    std::optional<QColor> hoverBackgroundColor() const;
    // Grey all over: the filters on while the window is in the background.
    bool isMonochrome() const;
    // Where the funnel is drawn: its own size, centred.
    QRectF funnelRect() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isActive_ = false;
    bool isMouseOver_ = false;
};

class SearchBar final : public QWidget {
    Q_OBJECT

public:
    explicit SearchBar(QWidget* parent = nullptr);

    SearchBarQuickFilterButton* filterButton() const { return filterButton_; }
    SearchBarSearchField* searchField() const { return searchField_; }
    SearchBarMetricsView* metricsView() const { return metricsView_; }
    // The popover's anchor: the button.
    QWidget* filterPopoverDock() const { return filterButton_; }
    double dimming() const { return opacity_; }
    // As wide as it may be: 40% of its window, at least 200 pixels.
    QSize sizeHint() const override;
    void updateMaximumWidth();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateDimming();

    SearchBarQuickFilterButton* filterButton_;
    SearchBarSearchField* searchField_;
    SearchBarMetricsView* metricsView_;
    double opacity_ = 1.0;
};

} // namespace vardun
