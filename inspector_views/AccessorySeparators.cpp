#include "inspector_views/AccessorySeparators.h"

#include "foundation/widgets/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace vardun {

QColor systemSeparatorColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(appearanceOf(palette) == Appearance::dark ? 0.25 : 0.1);
    return color;
}

AccessorySeparatorView::AccessorySeparatorView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AccessorySeparatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, systemSeparatorColor(palette()));
}

} // namespace vardun

#include "moc_AccessorySeparators.cpp"
