#pragma once

// Split views remember their divider positions in the user defaults under
// their autosave name: the name is the key, the value QSplitter::saveState()
// in Base64 (the store keeps text, not bytes). Restored when the name is set
// (once the split view has panes, else when it is first shown); saved when
// the user lets go of a divider they moved. Also whether a pane is collapsed, as the
// split views of the windows ask it.

#include <QSplitter>
#include <QString>

namespace vardun {

// An empty name stops saving; the stored value stays.
void setSplitViewAutosaveName(QSplitter& splitView, const QString& name);
QString splitViewAutosaveName(const QSplitter& splitView);

// A pane is collapsed when it is hidden or, in a split view that has been
// laid out, has no thickness. False for a widget that is not a pane.
bool isSubviewCollapsed(const QSplitter& splitView, const QWidget* pane);

} // namespace vardun
