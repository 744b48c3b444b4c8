#pragma once

// The view of a byte column: draws only the lines on screen (line
// backgrounds, colour ranges, the selection, the bytes, the caret while
// focused), selects with the mouse and the keyboard, copies, and, when the
// controller is editable, takes typed and pasted bytes. Keys it does not use
// (Return, Escape, Tab) go on to its parents.

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vardun {

class HexByteColumnRepresenter;
class HexController;

class HexRepresenterTextView final : public QWidget {
    Q_OBJECT

public:
    // How long a pulsed selection stays lit.
    static constexpr int kPulseMilliseconds = 400;

    explicit HexRepresenterTextView(HexByteColumnRepresenter& representer);

    HexByteColumnRepresenter& representer() const { return representer_; }

    // Space left and right of the bytes.
    double horizontalContainerInset() const { return horizontalContainerInset_; }
    void setHorizontalContainerInset(double inset);
    // How far a one-line column is scrolled sideways.
    double horizontalOffset() const { return horizontalOffset_; }

    // The caret position (byte offset) a click at `point` puts the caret at.
    qint64 caretOffsetAt(const QPointF& point) const;
    // The rectangle of the byte at `offset` while its line is shown; none otherwise.
    std::optional<QRectF> rectForByte(qint64 offset) const;
    bool isPulsing() const { return pulse_.isValid() && pulse_.elapsed() < kPulseMilliseconds; }

    // Keeps the caret of a one-line column in sight.
    void scrollCaretIntoView();
    // Lights the selection for kPulseMilliseconds.
    void pulse();

public slots:
    // The selection (from its first to its last byte) in this column's form;
    // a selection over HexController::kMaxCopiedBytes beeps.
    void copy(QObject* sender = nullptr);
    void paste(QObject* sender = nullptr);
    void selectAll(QObject* sender = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HexController* controller() const;
    bool isOneLine() const;
    // In view coordinates: where byte `index` of a line starts and ends, and
    // where the caret before it stands (after the last byte for `bytesInLine`).
    double xOfByteStart(qint64 index) const;
    double xOfByteEnd(qint64 index) const;
    double xOfCaret(qint64 index, qint64 bytesInLine) const;
    // The first byte of a one-line column whose end lies right of `x`.
    qint64 firstByteEndingAfter(double x) const;
    bool handleMovement(QKeyEvent* event);

    HexByteColumnRepresenter& representer_;
    double horizontalContainerInset_ = 0;
    double horizontalOffset_ = 0;
    QTimer caretBlink_;
    bool caretShown_ = true;
    QElapsedTimer pulse_;
    mutable QByteArray scratch_;
};

} // namespace vardun
