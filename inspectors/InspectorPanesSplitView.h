#pragma once

// The split of two inspector panes side by side, shared by the combined
// inspectors, the streaming inspectors and the JSON tab, so that all their
// dividers look and answer alike.

#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QString>

#include <functional>
#include <vector>

namespace vardun {

// Where a double click puts the divider: both panes equally wide.
int equalPanesDividerPosition(int splitViewWidth, int dividerThickness);
// Where the divider goes for the first pane to get `ratio` of the width.
int panesDividerPosition(int splitViewWidth, int dividerThickness, double ratio);

// Two panes side by side with a 2-pixel divider (unless set otherwise) in "InspectorPanesDivider";
// a double click on the divider gives both panes the same width, runs the
// panes-equalized handler at once, then, on the next turn of the event
// loop, calls the slot scrollToBeginningOfDocument(QObject* sender) of each
// pane that has one, the inspector as sender. The autosave name is set
// when it is first shown.
class InspectorPanesSplitView final : public QSplitter {
    Q_OBJECT

public:
    static constexpr int dividerThickness = 2;
    static constexpr int minimumPaneThickness = 64;

    explicit InspectorPanesSplitView(QString autosaveName, QWidget* parent = nullptr);

    const QString& autosaveName() const { return autosaveName_; }
    // Adds a pane no narrower than minimumPaneThickness (unless the split
    // lets it collapse).
    void addPane(QWidget* pane);
    // The inspector the split belongs to; held weakly.
    void setInspector(QObject* inspector) { inspector_ = inspector; }
    void setPanesEqualizedHandler(std::function<void()> handler) { panesEqualized_ = std::move(handler); }
    // The first pane's share of the width after a double click (0.5: equal).
    double dividerRatio() const { return dividerRatio_; }
    void setDividerRatio(double ratio) { dividerRatio_ = ratio; }
    void equalizePanes();
    // Hides pane `index`, the other taking its width, and shows it again at
    // the width it had when both panes last showed, as far as the other
    // pane's minimum allows; at half the width when there is none (never
    // shown, or dragged shut). The split must let its panes collapse.
    void collapsePane(int index);
    void expandPane(int index);

protected:
    QSplitterHandle* createHandle() override;
    void showEvent(QShowEvent* event) override;

private:
    QString autosaveName_;
    QPointer<QObject> inspector_;
    std::function<void()> panesEqualized_;
    double dividerRatio_ = 0.5;
    std::vector<int> collapsedWidths_; // per pane; empty: none kept
};

} // namespace vardun
