#pragma once

#include <QString>

class QGridLayout;
class QLabel;
class QWidget;

namespace vardun {

// The panes' common look: a two-column grid, labels right-aligned, 520
// wide, the standard margins.
inline constexpr int kSettingsPaneWidth = 520;

QGridLayout* makePaneGrid(QWidget* pane);
// A row of a label and a control; `row` moves on.
void addPaneRow(QGridLayout* grid, int& row, const QString& label, QWidget* control);
// A line across both columns with 12 points above and below.
void addPaneDivider(QGridLayout* grid, int& row);
QWidget* makeDivider();
// Small text in the secondary colour.
QLabel* makeSecondaryNote(const QString& text);

} // namespace vardun
