#include "inspectors/AccessoryControls.h"

#include "foundation/widgets/Images.h"

#include <QPainter>
#include <QPainterPath>

namespace vardun {

AccessoryDivider::AccessoryDivider(QWidget* parent) : QWidget(parent)
{
    setFixedSize(1, 14);
}

void AccessoryDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.2);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 0.65, 0.65);
    painter.fillPath(path, color);
}

QToolButton* makeAccessoryButton(const QString& imageName, const QString& toolTip, int width, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    std::optional<Image> image = namedImage(imageName, toolTip);
    if (!image)
        image = symbolImage(imageName, toolTip);
    if (image && !image->icon.isNull()) {
        button->setIcon(image->icon);
        button->setFixedWidth(width);
    } else {
        // Without the image the title must be readable.
        button->setText(toolTip);
        button->setMinimumWidth(width);
    }
    return button;
}

} // namespace vardun
