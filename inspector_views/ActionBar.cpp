#include "inspector_views/ActionBar.h"

#include "foundation/widgets/Appearance.h"
#include "ui_common/NamedViewColors.h"

#include <QPainter>

namespace vardun {

ActionBar::ActionBar(QWidget* parent) : QWidget(parent) {}

void ActionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (appearanceOf(palette()) != Appearance::dark)
        painter.fillRect(rect(), Qt::white);
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     requiredNamedViewColor(QStringLiteral("ActionBarBorder"), palette()));
}

} // namespace vardun
