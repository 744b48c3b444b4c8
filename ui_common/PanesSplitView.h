#pragma once

// The base of the application's pane splits (the flows split: list above
// inspector). A pane is one widget of the splitter, in splitter order; the
// pane list is read once and kept until a child is added or removed,
// because the collapse questions are asked while drawing and hit-testing.

#include <QList>
#include <QSplitter>

#include <optional>

namespace vardun {

class PanesView : public QSplitter {
    Q_OBJECT

public:
    explicit PanesView(QWidget* parent = nullptr);
    explicit PanesView(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Kept for the split views that set it. Qt lays panes out in whole
    // pixels, so there are never fractional thicknesses to round when a
    // resize ends, and setting it changes nothing.
    virtual bool roundsPanesThickness() const { return roundsPanesThickness_; }
    virtual void setRoundsPanesThickness(bool rounds) { roundsPanesThickness_ = rounds; }

    virtual QList<QWidget*> allPanes() const;
    // True when no pane is collapsed, also without panes.
    virtual bool areAllPanesVisible() const;
    // False without panes.
    virtual bool isFirstPaneCollapsed() const;
    virtual bool isLastPaneCollapsed() const;

protected:
    void childEvent(QChildEvent* event) override;

private:
    bool roundsPanesThickness_ = false;
    mutable std::optional<QList<QWidget*>> allPanes_;
};

} // namespace vardun
