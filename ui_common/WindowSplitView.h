#pragma once

// The split view of the windows that place a sidebar beside their content
// (the session window, the rules window). Its dividers draw only a line,
// one pixel wide along each divider's trailing edge, in the named colour
// "BrightSplitViewDivider"; the divider's thickness, hit area, dragging and
// cursor stay those of the splitter. The line is not drawn while a pane
// next to it is collapsed, and drawn at alpha 0.75 while the window is not
// the main window. Drawing assumes panes side by side (vertical dividers),
// as both owners use it; the owners choose orientation and handle width.

#include <QSplitter>
#include <QSplitterHandle>

namespace vardun {

class LegacyWindowSplitView : public QSplitter {
    Q_OBJECT

public:
    explicit LegacyWindowSplitView(QWidget* parent = nullptr);
    explicit LegacyWindowSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};

// The divider of a LegacyWindowSplitView: transparent but for its line.
class RealSplitDividerView final : public QSplitterHandle {
    Q_OBJECT

public:
    RealSplitDividerView(Qt::Orientation orientation, QSplitter* parent);

    // 1.0 in the main window or without a window, 0.75 otherwise.
    double alphaValue() const { return alphaValue_; }
    // False while a pane on either side of the divider is collapsed, and for
    // the first handle, which the splitter never shows.
    bool isLineShown() const;
    // The line, in the divider's coordinates.
    QRect lineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followWindow();

    double alphaValue_ = 1.0;
};

} // namespace vardun
