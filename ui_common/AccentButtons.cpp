#include "ui_common/AccentButtons.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/Paths.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace vardun {

// ---- AccentButton -------------------------------------------------------------------

AccentButton::AccentButton(QWidget* parent) : QToolButton(parent)
{
    setCheckable(true);
    // A click toggles the state; it leaves a mixed state too.
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (settingState_)
            return;
        mixed_ = false;
        updateContentTintColor();
    });
}

void AccentButton::setImage(const QIcon& image)
{
    image_ = image;
    showImage();
}

Qt::CheckState AccentButton::state() const
{
    if (mixed_)
        return Qt::PartiallyChecked;
    return isChecked() ? Qt::Checked : Qt::Unchecked;
}

void AccentButton::setState(Qt::CheckState state)
{
    const Qt::CheckState previous = this->state();
    settingState_ = true;
    mixed_ = state == Qt::PartiallyChecked;
    setChecked(state == Qt::Checked);
    settingState_ = false;
    if (this->state() != previous)
        updateContentTintColor();
}

QColor AccentButton::accentColor() const
{
    return interactiveControlAccentColor(palette());
}

void AccentButton::updateContentTintColor()
{
    if (state() == Qt::Checked)
        contentTintColor_ = accentColor();
    else
        contentTintColor_.reset();
    showImage();
}

void AccentButton::showImage()
{
    setIcon(contentTintColor_ ? tinted(image_, *contentTintColor_) : image_);
}

void AccentButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The accent follows light and dark palettes and a changed highlight.
    if (event->type() == QEvent::PaletteChange)
        updateContentTintColor();
}

// ---- CapsuleButton ------------------------------------------------------------------

int capsuleExtraWidth(ControlSize size)
{
    switch (size) {
    case ControlSize::extraLarge:
        return 12;
    case ControlSize::large:
        return 10;
    default:
        return 8;
    }
}

CapsuleButton::CapsuleButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void CapsuleButton::setBorderShape(BorderShape shape)
{
    borderShape_ = shape;
    updateGeometry();
    update();
}

void CapsuleButton::setControlSize(ControlSize size)
{
    controlSize_ = size;
    updateGeometry();
}

QSize CapsuleButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    if (borderShape_ == BorderShape::capsule && size.width() >= 0)
        size.rwidth() += capsuleExtraWidth(controlSize_);
    return size;
}

void CapsuleButton::paintEvent(QPaintEvent* event)
{
    if (borderShape_ != BorderShape::capsule) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPalette& colors = palette();
    QColor fill = colors.color(QPalette::Button);
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(colors.color(QPalette::Mid));
    painter.setBrush(fill);
    painter.drawPath(roundedRectPath(frame, frame.height() / 2));

    QStyleOptionButton option;
    initStyleOption(&option);
    option.features &= ~QStyleOptionButton::HasMenu;
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

} // namespace vardun

#include "moc_AccentButtons.cpp"
