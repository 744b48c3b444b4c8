#pragma once

// The pieces the status center's views share: fonts, the secondary text
// colour, the facts grid, sentences, small buttons and the cards' fill.

#include "status_center/model/StatusDetails.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <vector>

class QLabel;
class QPalette;
class QPushButton;
class QToolButton;
class QWidget;

namespace vardun::status_center {

QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(qreal pointSize);
QColor secondaryTextColor(const QPalette& palette);
// The dot beside a state's label.
QColor stateDotColor(StatusState state, const QPalette& palette);

// A label in the secondary colour of its palette, also after a theme change.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent = nullptr);
// A wrapping sentence of 12 pt, never cut short.
QLabel* sentenceLabel(const QString& text, QWidget* parent = nullptr);
// Labels and selectable values on two columns, indented by 13.
QWidget* factsGrid(const std::vector<StatusFact>& facts, QWidget* parent = nullptr);
QPushButton* smallButton(const QString& title, QWidget* parent = nullptr);
// A borderless button showing a symbol in the secondary colour.
QToolButton* symbolButton(const QString& symbol, const QString& toolTip, int iconSize, QWidget* parent = nullptr);

} // namespace vardun::status_center
