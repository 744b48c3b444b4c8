#pragma once

// The controller of a hex view: the byte array, the selection (a caret is an
// empty range), the byte grouping, the lines shown, the colour ranges and the
// representers (one per column) that draw them. Every change is reported
// once through propertiesChanged() with the mask of what changed; the
// representers redraw from it. Editing (insert, delete, typed hex digits) is
// only as much as a one-line byte field needs: no undo, no overwrite mode.
// Main thread only.

#include "hex_view/HexByteArray.h"

#include <QByteArray>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class QWheelEvent;

namespace vardun {

class HexRepresenter;

enum class HexProperty : quint32 {
    contentValue = 0x1,
    contentLength = 0x2,
    displayedLines = 0x4,
    selectedRanges = 0x8,
    bytesPerLine = 0x10,
    font = 0x20,
    bytesPerColumn = 0x40,
    colorRanges = 0x80,
    editable = 0x100,
};
Q_DECLARE_FLAGS(HexProperties, HexProperty)
Q_DECLARE_OPERATORS_FOR_FLAGS(HexProperties)

struct HexColorRange {
    HexRange range;
    QColor color;
    bool operator==(const HexColorRange&) const = default;
};

// The caret moves of the keyboard.
enum class HexMovement {
    left,
    right,
    up,
    down,
    lineStart,
    lineEnd,
    pageUp,
    pageDown,
    documentStart,
    documentEnd,
};

class HexController final : public QObject {
    Q_OBJECT

public:
    // Bytes per line of a column that shows everything on one line (a field).
    static constexpr qint64 kUnboundedBytesPerLine = qint64(1) << 46;
    // The most bytes copied out of a selection at once (copy, use selection
    // for find): a whole large body would not fit the clipboard sensibly.
    static constexpr qint64 kMaxCopiedBytes = qint64(32) << 20;

    explicit HexController(QObject* parent = nullptr);
    ~HexController() override;

    const HexByteArray& byteArray() const { return byteArray_; }
    // Replaces the content; the selection and the top line are kept inside it.
    void setByteArray(HexByteArray byteArray);
    qint64 contentsLength() const { return byteArray_.length(); }
    // Counts content replacements, so that late answers about old content
    // (a search) can be told apart.
    quint64 contentGeneration() const { return contentGeneration_; }
    // The bytes of `range`, copied (clamped to the content).
    QByteArray bytes(HexRange range) const { return byteArray_.bytes(range); }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // 0: no grouping.
    int bytesPerColumn() const { return bytesPerColumn_; }
    void setBytesPerColumn(int bytesPerColumn);

    // Set by the layout representer from the width it has.
    qint64 bytesPerLine() const { return bytesPerLine_; }
    void setBytesPerLine(qint64 bytesPerLine);

    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    double lineHeight() const { return lineHeight_; }
    double characterWidth() const { return characterWidth_; }
    double ascent() const { return ascent_; }

    // Lines: every line holds bytesPerLine bytes but the last. An editable
    // array has room for the caret after its last byte.
    qint64 lineCount() const;
    qint64 topLine() const { return topLine_; }
    // Clamped to 0...maximumTopLine().
    void setTopLine(qint64 line);
    // Lines that fit in the columns' height; set by the layout.
    qint64 visibleLineCount() const { return visibleLineCount_; }
    void setVisibleLineCount(qint64 count);
    qint64 maximumTopLine() const;
    // The line of a byte offset (or caret position).
    qint64 lineOfOffset(qint64 offset) const;

    // Never empty: at least the caret, {location, 0}. Ranges are clamped to
    // the content.
    const std::vector<HexRange>& selectedRanges() const { return selectedRanges_; }
    void setSelectedRanges(std::vector<HexRange> ranges);
    qint64 minimumSelectionLocation() const;
    qint64 maximumSelectionLocation() const;
    // The caret for keyboard moves and extension: where a drag or Shift move
    // started.
    qint64 selectionAnchor() const { return selectionAnchor_; }
    // From the anchor to `offset`; the anchor stays.
    void extendSelectionTo(qint64 offset);
    void selectAll();
    void moveCaret(HexMovement movement, bool extendSelection);

    // Scrolls as little as it takes to show `range`, or its start when it is
    // taller than the lines shown.
    void revealRange(HexRange range);
    // Flashes the selection (the columns draw it for a moment).
    void pulseSelection();

    const std::vector<HexColorRange>& colorRanges() const { return colorRanges_; }
    void setColorRanges(std::vector<HexColorRange> ranges);
    void removeAllColorRanges() { setColorRanges({}); }

    // Scrolls by a wheel or touchpad event; whether it moved.
    bool scrollByEvent(const QWheelEvent& event);
    void scrollByLines(qint64 lines) { setTopLine(topLine_ + lines); }

    // Registers a representer (not owned); it is told of every change.
    void addRepresenter(HexRepresenter* representer);
    void removeRepresenter(HexRepresenter* representer);
    std::vector<HexRepresenter*> representers() const;

    // Editing, only when editable: the bytes replace the selection and the
    // caret follows them. Whether anything changed.
    bool insertBytes(const QByteArray& bytes);
    bool deleteBackward();
    bool deleteForward();
    // A typed hex digit (0...15): the first of a pair makes a byte of that
    // value, the second shifts it up and fills the low half.
    bool insertHexDigit(int digit);
    // Overwriting, typed bytes replace the bytes after the caret (the end
    // still grows) instead of going in between. Off at first.
    bool isOverwriting() const { return overwriting_; }
    void setOverwriting(bool overwriting) { overwriting_ = overwriting; }
    // Each edit (a typed pair of hex digits is one) can be undone and redone
    // while the content is not replaced by setByteArray(); a new edit drops
    // what could be redone. Whether anything changed.
    bool canUndo() const { return !undoStates_.empty(); }
    bool canRedo() const { return !redoStates_.empty(); }
    bool undo();
    bool redo();

    // Reports `properties` as changed (also used by owners after changes
    // made outside the controller).
    void notifyPropertiesChanged(HexProperties properties);

signals:
    void propertiesChanged(vardun::HexProperties properties);
    void selectionPulsed();

private:
    // Stores a different value and reports `changed`.
    template <class T>
    void assign(T& field, T value, HexProperties changed);
    void changeSelection(std::vector<HexRange> ranges, qint64 anchor);
    void replaceSelection(const HexMemorySlice& slice, HexRange replaced, bool startsEdit = true);
    // The content and selection an undo or redo goes back to.
    struct EditState {
        HexByteArray byteArray;
        std::vector<HexRange> selectedRanges;
        qint64 selectionAnchor = 0;
    };
    EditState currentEditState() const;
    void restore(EditState state);
    bool deleteSelectionOrByte(bool forwards);

    HexByteArray byteArray_;
    quint64 contentGeneration_ = 0;
    bool editable_ = false;
    bool overwriting_ = false;
    std::vector<EditState> undoStates_;
    std::vector<EditState> redoStates_;
    int bytesPerColumn_ = 1;
    qint64 bytesPerLine_ = 16;
    QFont font_;
    double lineHeight_ = 0;
    double characterWidth_ = 0;
    double ascent_ = 0;
    qint64 topLine_ = 0;
    qint64 visibleLineCount_ = 1;
    double wheelRemainder_ = 0;
    std::vector<HexRange> selectedRanges_ {HexRange {}};
    qint64 selectionAnchor_ = 0;
    // Where a lone typed hex digit sits, waiting for its pair.
    std::optional<qint64> pendingNibbleOffset_;
    std::vector<HexColorRange> colorRanges_;
    std::vector<QPointer<HexRepresenter>> representers_;
};

} // namespace vardun

Q_DECLARE_METATYPE(vardun::HexProperties)
