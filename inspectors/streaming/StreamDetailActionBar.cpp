#include "inspectors/streaming/StreamDetailActionBar.h"

#include "inspectors/AccessoryControls.h"

#include <QToolButton>

namespace vardun {

QToolButton* makeStreamCollapseButton(QWidget* parent)
{
    QToolButton* button = makeAccessoryButton(QStringLiteral("ActionBarToggleLeft"), QStringLiteral("Toggle List View"),
                                              26, parent);
    if (button->icon().isNull()) {
        button->setText(QString());
        button->setArrowType(Qt::LeftArrow);
    }
    button->setFixedSize(26, 28);
    return button;
}

} // namespace vardun
