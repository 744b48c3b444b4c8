#include "hex_view/HexController.h"

#include "foundation/widgets/TextMetrics.h"
#include "hex_view/HexRepresenter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

// Lines a wheel notch scrolls, as the desktop's text views do.
constexpr double kLinesPerWheelStep = 3;

constexpr HexProperties kAllProperties = HexProperties::fromInt(0x1FF);

} // namespace

HexController::HexController(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<HexProperties>();
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

HexController::~HexController()
{
    for (const QPointer<HexRepresenter>& representer : representers_) {
        if (representer)
            representer->setController(nullptr);
    }
}

void HexController::setByteArray(HexByteArray byteArray)
{
    undoStates_.clear();
    redoStates_.clear();
    byteArray_ = std::move(byteArray);
    ++contentGeneration_;
    HexProperties changed = HexProperty::contentValue | HexProperty::contentLength;
    const qint64 length = byteArray_.length();
    std::vector<HexRange> ranges = selectedRanges_;
    for (HexRange& range : ranges) {
        const qint64 location = std::min(range.location, length);
        range = {location, std::min(range.end(), length) - location};
    }
    if (ranges != selectedRanges_ || selectionAnchor_ > length) {
        selectedRanges_ = std::move(ranges);
        selectionAnchor_ = std::min(selectionAnchor_, length);
        changed |= HexProperty::selectedRanges;
    }
    pendingNibbleOffset_.reset();
    const qint64 top = std::clamp<qint64>(topLine_, 0, maximumTopLine());
    if (top != topLine_) {
        topLine_ = top;
        changed |= HexProperty::displayedLines;
    }
    notifyPropertiesChanged(changed);
}

template <class T>
void HexController::assign(T& field, T value, HexProperties changed)
{
    if (field == value)
        return;
    field = std::move(value);
    notifyPropertiesChanged(changed);
}

void HexController::setEditable(bool editable)
{
    assign(editable_, editable, HexProperty::editable);
}

void HexController::setBytesPerColumn(int bytesPerColumn)
{
    assign(bytesPerColumn_, std::max(0, bytesPerColumn), HexProperty::bytesPerColumn);
}

void HexController::setBytesPerLine(qint64 bytesPerLine)
{
    bytesPerLine = std::max<qint64>(1, bytesPerLine);
    if (bytesPerLine == bytesPerLine_)
        return;
    // The first byte shown stays in the top line.
    const qint64 firstByte = topLine_ * bytesPerLine_;
    bytesPerLine_ = bytesPerLine;
    topLine_ = std::clamp<qint64>(firstByte / bytesPerLine_, 0, maximumTopLine());
    notifyPropertiesChanged(HexProperty::bytesPerLine | HexProperty::displayedLines);
}

void HexController::setFont(const QFont& font)
{
    font_ = font;
    const QFontMetricsF metrics(font_);
    characterWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight_ = std::max(1.0, vardun::lineHeight(font_));
    ascent_ = metrics.ascent();
    notifyPropertiesChanged(HexProperty::font);
}

qint64 HexController::lineCount() const
{
    if (bytesPerLine_ >= kUnboundedBytesPerLine)
        return 1;
    const qint64 length = byteArray_.length();
    const qint64 positions = editable_ ? length + 1 : std::max<qint64>(length, 1);
    return (positions + bytesPerLine_ - 1) / bytesPerLine_;
}

void HexController::setTopLine(qint64 line)
{
    assign(topLine_, std::clamp<qint64>(line, 0, maximumTopLine()), HexProperty::displayedLines);
}

void HexController::setVisibleLineCount(qint64 count)
{
    count = std::max<qint64>(1, count);
    if (count == visibleLineCount_)
        return;
    visibleLineCount_ = count;
    topLine_ = std::clamp<qint64>(topLine_, 0, maximumTopLine());
    notifyPropertiesChanged(HexProperty::displayedLines);
}

qint64 HexController::maximumTopLine() const
{
    return std::max<qint64>(0, lineCount() - visibleLineCount_);
}

qint64 HexController::lineOfOffset(qint64 offset) const
{
    return std::clamp<qint64>(offset / bytesPerLine_, 0, lineCount() - 1);
}

void HexController::setSelectedRanges(std::vector<HexRange> ranges)
{
    const qint64 length = byteArray_.length();
    std::vector<HexRange> kept;
    for (const HexRange& range : ranges) {
        const qint64 location = std::clamp<qint64>(range.location, 0, length);
        const qint64 end = std::clamp<qint64>(range.end(), location, length);
        kept.push_back({location, end - location});
    }
    // Empty ranges beside others carry nothing; a lone one is the caret.
    std::vector<HexRange> nonEmpty;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(nonEmpty),
                 [](const HexRange& r) { return r.length > 0; });
    if (!nonEmpty.empty())
        kept = std::move(nonEmpty);
    else if (kept.empty())
        kept = {HexRange {}};
    else
        kept.resize(1);
    const qint64 anchor = kept.front().location;
    changeSelection(std::move(kept), anchor);
}

qint64 HexController::minimumSelectionLocation() const
{
    qint64 minimum = selectedRanges_.front().location;
    for (const HexRange& range : selectedRanges_)
        minimum = std::min(minimum, range.location);
    return minimum;
}

qint64 HexController::maximumSelectionLocation() const
{
    qint64 maximum = selectedRanges_.front().end();
    for (const HexRange& range : selectedRanges_)
        maximum = std::max(maximum, range.end());
    return maximum;
}

void HexController::changeSelection(std::vector<HexRange> ranges, qint64 anchor)
{
    pendingNibbleOffset_.reset();
    if (ranges == selectedRanges_ && anchor == selectionAnchor_)
        return;
    selectedRanges_ = std::move(ranges);
    selectionAnchor_ = anchor;
    notifyPropertiesChanged(HexProperty::selectedRanges);
}

void HexController::extendSelectionTo(qint64 offset)
{
    offset = std::clamp<qint64>(offset, 0, byteArray_.length());
    const qint64 from = std::min(offset, selectionAnchor_);
    changeSelection({HexRange {from, std::abs(offset - selectionAnchor_)}}, selectionAnchor_);
}

void HexController::selectAll()
{
    changeSelection({HexRange {0, byteArray_.length()}}, 0);
}

void HexController::moveCaret(HexMovement movement, bool extendSelection)
{
    const qint64 length = byteArray_.length();
    const bool backwards = movement == HexMovement::left || movement == HexMovement::up
                           || movement == HexMovement::pageUp || movement == HexMovement::lineStart
                           || movement == HexMovement::documentStart;
    const qint64 minimum = minimumSelectionLocation();
    const qint64 maximum = maximumSelectionLocation();
    qint64 from;
    if (extendSelection)
        from = minimum == selectionAnchor_ ? maximum : minimum; // The end that moves.
    else
        from = backwards ? minimum : maximum;
    // Left and Right first collapse a selection onto its edge.
    const bool collapses = !extendSelection && minimum != maximum
                           && (movement == HexMovement::left || movement == HexMovement::right);
    const qint64 perPage = bytesPerLine_ * std::max<qint64>(1, visibleLineCount_ - 1);
    const qint64 lineStart = lineOfOffset(from) * bytesPerLine_;
    qint64 to = from;
    if (!collapses) {
        switch (movement) {
        case HexMovement::left:
            to = from - 1;
            break;
        case HexMovement::right:
            to = from + 1;
            break;
        case HexMovement::up:
            to = from - bytesPerLine_;
            break;
        case HexMovement::down:
            to = from + bytesPerLine_;
            break;
        case HexMovement::lineStart:
            to = lineStart;
            break;
        case HexMovement::lineEnd:
            to = std::min(length, lineStart + bytesPerLine_ - (extendSelection ? 0 : 1));
            break;
        case HexMovement::pageUp:
            to = from - perPage;
            break;
        case HexMovement::pageDown:
            to = from + perPage;
            break;
        case HexMovement::documentStart:
            to = 0;
            break;
        case HexMovement::documentEnd:
            to = length;
            break;
        }
    }
    // Up from the first line goes to the start, down from the last to the end.
    to = std::clamp<qint64>(to, 0, length);
    if (extendSelection)
        extendSelectionTo(to);
    else
        changeSelection({HexRange {to, 0}}, to);
    revealRange({to, 0});
}

void HexController::revealRange(HexRange range)
{
    if (bytesPerLine_ >= kUnboundedBytesPerLine)
        return;
    const qint64 first = lineOfOffset(range.location);
    const qint64 last = lineOfOffset(range.length > 0 ? range.end() - 1 : range.location);
    const qint64 visible = std::max<qint64>(1, visibleLineCount_);
    qint64 top = topLine_;
    if (last - first + 1 > visible || first < top)
        top = first;
    else if (last >= top + visible)
        top = last - visible + 1;
    setTopLine(top);
}

void HexController::pulseSelection()
{
    for (HexRepresenter* representer : representers())
        representer->controllerDidPulseSelection();
    emit selectionPulsed();
}

void HexController::setColorRanges(std::vector<HexColorRange> ranges)
{
    assign(colorRanges_, std::move(ranges), HexProperty::colorRanges);
}

bool HexController::scrollByEvent(const QWheelEvent& event)
{
    double lines = 0;
    if (!event.pixelDelta().isNull())
        lines = -event.pixelDelta().y() / lineHeight_;
    else
        lines = -event.angleDelta().y() / 120.0 * kLinesPerWheelStep;
    wheelRemainder_ += lines;
    const auto whole = static_cast<qint64>(std::trunc(wheelRemainder_));
    wheelRemainder_ -= double(whole);
    if (whole == 0)
        return false;
    const qint64 before = topLine_;
    scrollByLines(whole);
    return topLine_ != before;
}

void HexController::addRepresenter(HexRepresenter* representer)
{
    if (!representer || representer->controller() == this)
        return;
    if (HexController* other = representer->controller())
        other->removeRepresenter(representer);
    representers_.emplace_back(representer);
    representer->setController(this);
    representer->controllerDidChange(kAllProperties);
}

void HexController::removeRepresenter(HexRepresenter* representer)
{
    auto found = std::find(representers_.begin(), representers_.end(), representer);
    if (found == representers_.end())
        return;
    representers_.erase(found);
    representer->setController(nullptr);
}

std::vector<HexRepresenter*> HexController::representers() const
{
    std::vector<HexRepresenter*> out;
    for (const QPointer<HexRepresenter>& representer : representers_) {
        if (representer)
            out.push_back(representer);
    }
    return out;
}

HexController::EditState HexController::currentEditState() const
{
    return {byteArray_, selectedRanges_, selectionAnchor_};
}

void HexController::restore(EditState state)
{
    byteArray_ = std::move(state.byteArray);
    ++contentGeneration_;
    selectedRanges_ = std::move(state.selectedRanges);
    selectionAnchor_ = state.selectionAnchor;
    pendingNibbleOffset_.reset();
    notifyPropertiesChanged(HexProperty::contentValue | HexProperty::contentLength | HexProperty::selectedRanges);
    if (!selectedRanges_.empty())
        revealRange(selectedRanges_.front());
}

bool HexController::undo()
{
    if (!editable_ || undoStates_.empty())
        return false;
    redoStates_.push_back(currentEditState());
    EditState state = std::move(undoStates_.back());
    undoStates_.pop_back();
    restore(std::move(state));
    return true;
}

bool HexController::redo()
{
    if (!editable_ || redoStates_.empty())
        return false;
    undoStates_.push_back(currentEditState());
    EditState state = std::move(redoStates_.back());
    redoStates_.pop_back();
    restore(std::move(state));
    return true;
}

void HexController::replaceSelection(const HexMemorySlice& slice, HexRange replaced, bool startsEdit)
{
    // Byte arrays share their pieces: a state costs little more than its
    // list of pieces.
    constexpr size_t kMaxUndoStates = 200;
    if (startsEdit) {
        undoStates_.push_back(currentEditState());
        if (undoStates_.size() > kMaxUndoStates)
            undoStates_.erase(undoStates_.begin());
        redoStates_.clear();
    }
    HexByteArray next = byteArray_;
    next.insertSlice(slice, replaced);
    byteArray_ = std::move(next);
    ++contentGeneration_;
    const qint64 caret = replaced.location + slice.length();
    selectedRanges_ = {HexRange {caret, 0}};
    selectionAnchor_ = caret;
    pendingNibbleOffset_.reset();
    notifyPropertiesChanged(HexProperty::contentValue | HexProperty::contentLength | HexProperty::selectedRanges);
    revealRange({caret, 0});
}

bool HexController::insertBytes(const QByteArray& bytes)
{
    if (!editable_ || bytes.isEmpty())
        return false;
    const qint64 minimum = minimumSelectionLocation();
    qint64 replacedLength = maximumSelectionLocation() - minimum;
    if (overwriting_ && replacedLength == 0)
        replacedLength = std::min<qint64>(bytes.size(), byteArray_.length() - minimum);
    replaceSelection(HexMemorySlice::holding(bytes), {minimum, replacedLength});
    return true;
}

bool HexController::deleteBackward()
{
    return deleteSelectionOrByte(false);
}

bool HexController::deleteForward()
{
    return deleteSelectionOrByte(true);
}

bool HexController::deleteSelectionOrByte(bool forwards)
{
    if (!editable_)
        return false;
    const qint64 minimum = minimumSelectionLocation();
    const qint64 maximum = maximumSelectionLocation();
    // A caret deletes the byte before it (backwards) or after it (forwards).
    const HexRange deleted = maximum > minimum ? HexRange {minimum, maximum - minimum}
                             : forwards        ? HexRange {minimum, minimum < byteArray_.length() ? 1 : 0}
                                               : HexRange {minimum - 1, minimum > 0 ? 1 : 0};
    if (deleted.length == 0)
        return false;
    replaceSelection({}, deleted);
    return true;
}

bool HexController::insertHexDigit(int digit)
{
    if (!editable_ || digit < 0 || digit > 15)
        return false;
    const qint64 caret = minimumSelectionLocation();
    if (pendingNibbleOffset_ && caret == maximumSelectionLocation() && caret == *pendingNibbleOffset_ + 1) {
        const qint64 offset = *pendingNibbleOffset_;
        const auto high = static_cast<unsigned char>(byteArray_.bytes({offset, 1}).at(0));
        const char byte = static_cast<char>(((high & 0x0F) << 4) | digit);
        // The second digit finishes the byte the first began: one edit.
        replaceSelection(HexMemorySlice::holding(QByteArray(1, byte)), {offset, 1}, false);
        return true;
    }
    insertBytes(QByteArray(1, static_cast<char>(digit)));
    pendingNibbleOffset_ = caret;
    return true;
}

void HexController::notifyPropertiesChanged(HexProperties properties)
{
    for (HexRepresenter* representer : representers())
        representer->controllerDidChange(properties);
    emit propertiesChanged(properties);
}

} // namespace vardun

#include "moc_HexController.cpp"
