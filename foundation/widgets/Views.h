#pragma once

// Finding, removing and reordering a widget's child widgets, whether a widget
// is drawn light, and walking a grid's cells.
//
// "Subviews" are a widget's direct child widgets that are not windows, in
// the order of QObject::children(), which is also their stacking order (the
// last is drawn on top). Identifiers are object names; class names are those
// of the meta-object ("QPushButton", "vardun::FlowTableView"). Main thread only.

#include <QGridLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace vardun {

QList<QWidget*> subviews(const QWidget& view);

// The first subview with the object name; subviews without one never match.
QWidget* subviewWithIdentifier(const QWidget& view, const QString& identifier);
// From the parent up, the first widget whose class name contains `text` (case-sensitive).
QWidget* ancestorView(const QWidget& view, const QString& classNameContaining);
// Breadth-first below the widget (not the widget itself): nearer generations first.
QWidget* descendantView(const QWidget& view, const QString& classNameContaining);
// Null unless 0 <= index < the number of subviews.
QWidget* subview(const QWidget& view, qsizetype index);

// Takes out every subview present at the call and deletes it once control
// returns to the event loop (safe from a subview's own signal). A child to
// be kept must be given another parent first.
void removeAllSubviews(QWidget& view);

// Stacks `child` above its siblings; nothing when it is not a subview of `view`.
void bringSubviewToFront(QWidget& view, QWidget& child);

// appearanceOf() of the widget's palette is light.
bool isLight(const QWidget& view);
// Qt 6.4 has no query for the desktop's increased contrast: true when the
// GTK_THEME environment variable names a high-contrast theme.
bool shouldIncreaseContrast();
// Light, and the user did not ask for increased contrast.
bool isBright(const QWidget& view);
// Bright, in a window that exists, on a screen of device pixel ratio above 1.001.
bool isReallyBright(const QWidget& view);

// `action` for every cell, row by row, columns left to right: the widget in
// the cell (null for an empty cell or one holding a layout), its row, its column.
void enumerateCells(const QGridLayout& grid, const std::function<void(QWidget* content, int row, int column)>& action);

} // namespace vardun
