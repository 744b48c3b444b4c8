#pragma once

// Showing a scroll area's scroll bars as a scroll does, without moving the
// content, and finding the scroll area of a scroll bar.

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace vardun {

// Each bar's value goes one step (1 up, or 1 down at the end of its range)
// and back: styles with transient scroll bars show them as after a scroll.
// The content ends where it was.
void revealScrollers(QAbstractScrollArea& area);
void revealVerticalScroller(QAbstractScrollArea& area);
void revealHorizontalScroller(QAbstractScrollArea& area);

// The scroll area whose vertical or horizontal bar `scroller` is; null for
// any other bar.
QAbstractScrollArea* scrollView(const QScrollBar& scroller);

} // namespace vardun
