#pragma once

// What the WebSocket message table and the event table share: the table
// with its grid lines under the rows, the row height and cell insets for
// the table font, the time text, selecting a row again without scrolling,
// and telling a selection change once the table is done with it. Main
// thread only.

#include "find/InspectorFormatWatchers.h"
#include "find/TextSearchModel.h"
#include "inspectors/streaming/InspectorListInsetsScalableCell.h"
#include "ui_common/TableViewBase.h"

#include <QDateTime>
#include <QString>

#include <vector>
#include <optional>

namespace vardun {

class StreamTableView final : public BaseTableView {
    Q_OBJECT

public:
    explicit StreamTableView(QWidget* parent = nullptr) : BaseTableView(parent) {}

    // Horizontal lines under the rows, solid or dashed.
    TextFindableTableListStylePolicy::GridStyle gridStyleMask() const { return gridStyleMask_; }
    void setGridStyleMask(TextFindableTableListStylePolicy::GridStyle mask);

    // Selects the row alone. Not selectRow(): moving the current index
    // scrolls to it.
    void selectRowAlone(int row);

signals:
    // The selection changed: sent once the table has handled the event
    // that changed it (a key press, a click), at once for a change made
    // from outside. Who shows the selected row may wait in an event loop of
    // its own (the code editor's page calls), where the next key press
    // reaches the table; from inside Qt's handling of the last one, that
    // press would be overridden when the wait ends (Qt selects the row of
    // the press it was handling once more).
    void selectionSettled();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    template <class Handle>
    bool handleEvent(Handle handle);

    TextFindableTableListStylePolicy::GridStyle gridStyleMask_ =
        TextFindableTableListStylePolicy::GridStyle::dashedHorizontal;
    int eventsBeingHandled_ = 0;
    bool selectionChangedInEvent_ = false;
};

// Resolves the list style for the table font size, gives the cells its
// inset scale and the grid its lines, and every row one line's height
// plus the scaled insets.
TextFindableTableListStylePolicy::ResolvedStyle applyStreamListFontOptions(
    StreamTableView& table, const inspector::ListFontOptionsWatcher& fonts,
    const std::vector<InspectorListInsetsScalableCell*>& cells);

// A message's or event's time as the Time column shows it ("HH:mm:ss.zzz",
// local time); empty without one.
QString streamListTimeText(const std::optional<QDateTime>& time);

} // namespace vardun
