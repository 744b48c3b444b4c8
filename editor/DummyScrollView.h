#pragma once

// The editor's scroll bars. The page draws and scrolls its text itself;
// the bars beside it mirror the page's content size and offset, which the
// page reports ("resizeContent", "scrollContent"). Moving a bar does not
// scroll anything natively: it asks the page to scroll (scrollToPosition),
// and the bars follow when the page reports where it is. A report moves the
// bars passively, so it never travels back to the page.

#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollBar;

namespace vardun {

class EditorBridge;

class DummyScrollViewDelegate {
public:
    virtual ~DummyScrollViewDelegate() = default;
    virtual EditorBridge* editorBridge() const = 0;
};

class DummyScrollView final : public QWidget {
    Q_OBJECT

public:
    explicit DummyScrollView(QWidget* parent = nullptr);

    // The page's view: the area the bars frame.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }
    void setDelegate(DummyScrollViewDelegate* delegate) { delegate_ = delegate; }

    QScrollBar* verticalScrollBar() const { return vertical_; }
    QScrollBar* horizontalScrollBar() const { return horizontal_; }

    // The visible area: the page's view.
    QSize contentSize() const;
    // Never smaller than the visible area.
    QSize documentSize() const { return documentSize_; }
    void setDocumentSize(QSize size);
    // Moves the bars without telling the page.
    void scrollPassively(QPoint origin);
    bool isScrollingPassively() const { return scrollPassively_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBars();
    void barMoved();

    QPointer<QWidget> content_;
    DummyScrollViewDelegate* delegate_ = nullptr;
    QScrollBar* vertical_;
    QScrollBar* horizontal_;
    QSize documentSize_;
    bool scrollPassively_ = false;
};

} // namespace vardun
