#include "ui_common/TitleBarSeparators.h"

#include "foundation/widgets/Colors.h"
#include "ui_common/NamedViewColors.h"

#include <QPainter>

namespace vardun {

TitlebarSeparator::TitlebarSeparator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor TitlebarSeparator::separatorColor(const QPalette& palette)
{
    return requiredNamedViewColor(QStringLiteral("TitlebarSeparator"), palette);
}

void TitlebarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), separatorColor(palette()));
}

VibrantTitlebarSeparator::VibrantTitlebarSeparator(QWidget* parent) : QWidget(parent) {}

void VibrantTitlebarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), thinSplitViewDivider(palette()));
}

} // namespace vardun

#include "moc_TitleBarSeparators.cpp"
