#pragma once

// Segmented controls and search fields.
//
// A segmented control is a QButtonGroup: its segments are the group's
// buttons in the order they were added, labelled with the buttons' texts.

#include <QButtonGroup>
#include <QLineEdit>
#include <QList>
#include <QSizeF>

#include <optional>

namespace vardun {

// The size of each label drawn in its button's font ("&" marks a mnemonic
// and takes no room), one entry per segment with a label, in segment order.
QList<QSizeF> labelSizes(const QButtonGroup& control);
// None for a segment without a label or outside the control.
std::optional<QSizeF> labelSize(const QButtonGroup& control, int segment);

// The segment with the keyboard focus; -1 for none.
int keySegment(const QButtonGroup& control);
// The segment held down by the mouse or the keyboard; -1 for none.
int indexOfHighlightedSegment(const QButtonGroup& control);

// Empties a search field as its clear button does (textEdited with an empty
// text follows); a field without a clear button or without text is left alone.
void clear(QLineEdit& searchField);

} // namespace vardun
