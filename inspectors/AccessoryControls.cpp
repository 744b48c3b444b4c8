#include "inspectors/AccessoryControls.h"

#include "foundation/widgets/Images.h"

namespace vardun {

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
