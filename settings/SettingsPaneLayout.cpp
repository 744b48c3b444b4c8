#include "settings/SettingsPaneLayout.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>

namespace vardun {

QGridLayout* makePaneGrid(QWidget* pane)
{
    pane->setFixedWidth(kSettingsPaneWidth);
    auto* grid = new QGridLayout(pane);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignTop);
    return grid;
}

void addPaneRow(QGridLayout* grid, int& row, const QString& label, QWidget* control)
{
    auto* title = new QLabel(label);
    title->setBuddy(control);
    grid->addWidget(title, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    ++row;
}

QWidget* makeDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void addPaneDivider(QGridLayout* grid, int& row)
{
    grid->setRowMinimumHeight(row, 24);
    grid->addWidget(makeDivider(), row, 0, 1, 2);
    ++row;
}

QLabel* makeSecondaryNote(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(false);
    return label;
}

} // namespace vardun
