#include "inspectors/MessageNavigationBarController.h"

#include "foundation/widgets/TextMetrics.h"
#include "inspector_views/ActionBar.h"
#include "inspector_views/MessageNavigationControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace vardun {

namespace {

// "ResourceCategory": a small stack of three rounded bars, drawn in the
// palette's text colour so it follows the appearance.
QIcon resourceCategoryIcon(const QPalette& palette)
{
    const qreal ratio = 2;
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.75f);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(3, 3.5, 10, 2), 1, 1);
    painter.drawRoundedRect(QRectF(3, 7, 10, 2), 1, 1);
    painter.drawRoundedRect(QRectF(3, 10.5, 6, 2), 1, 1);
    return QIcon(pixmap);
}

} // namespace

double messageSegmentWidth(const QString& label, const QFont& font)
{
    if (label == QLatin1String(MessageNavigationControl::separatorLabel))
        return 9;
    return std::round(labelSize(label, font).width() + 16);
}

MessageNavigationBarController::MessageNavigationBarController(QWidget* parent)
    : NavigationControlController(parent)
    , bar_(new ActionBar(this))
    , control_(new MessageNavigationControl)
    , accessoryViewContainer_(new QWidget)
    , categoryButton_(new QToolButton)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bar_);

    setNavigationControl(control_);
    accessoryViewContainer_->setObjectName(QStringLiteral("accessoryViewContainer"));
    auto* accessoryLayout = new QHBoxLayout(accessoryViewContainer_);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    accessoryLayout->setSpacing(0);
    accessoryLayout->addStretch(1);

    categoryButton_->setAutoRaise(true);
    categoryButton_->setFocusPolicy(Qt::NoFocus);
    categoryButton_->setIcon(resourceCategoryIcon(palette()));
    categoryButton_->setIconSize(QSize(16, 16));
    categoryButton_->setFixedWidth(25);

    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(6, 0, 4, 1);
    layout->setSpacing(0);
    layout->addWidget(control_);
    layout->addSpacing(8);
    layout->addWidget(accessoryViewContainer_, 1);
    layout->addSpacing(4);
    layout->addWidget(categoryButton_);
    control_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    categoryButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void MessageNavigationBarController::changeEvent(QEvent* event)
{
    NavigationControlController::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        categoryButton_->setIcon(resourceCategoryIcon(palette()));
}

void MessageNavigationBarController::adjustNavigationControl()
{
    for (int i = 0; i < control_->segmentCount(); ++i)
        control_->setWidthForSegment(messageSegmentWidth(control_->labelForSegment(i), control_->font()), i);
    control_->sizeToFit();
    control_->updateGeometry();
}

} // namespace vardun

#include "moc_MessageNavigationBarController.cpp"
