#include "composer/ResponseStatusIndicator.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/DeclarativeButtons.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/StatusColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vardun {

namespace {

QFont indicatorFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

ResponseStatusIndicator::ResponseStatusIndicator(ResponseStatusModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model), fade_(new QVariantAnimation(this))
{
    fade_->setDuration(200);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawnOpacity_ = value.toDouble();
        update();
    });
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show in Inspector (hold down Alt to open in a new window)"));
    connect(&model_, &ResponseStatusModel::statusChanged, this, &ResponseStatusIndicator::refresh);
    connect(&model_, &ResponseStatusModel::progressingChanged, this, &ResponseStatusIndicator::refresh);
    refresh();
    drawnOpacity_ = contentOpacity();
    new MainWindowStateObserver(*this, [this] {
        fadeToContentOpacity();
        update();
    });
}

QString ResponseStatusIndicator::statusText() const
{
    return model_.status().text();
}

QColor ResponseStatusIndicator::markColor() const
{
    if (!looksAsInMainWindow(*this))
        return systemColor(SystemColor::gray);
    return systemColor(model_.status().color());
}

double ResponseStatusIndicator::contentOpacity() const
{
    return looksAsInMainWindow(*this) && !model_.isProgressing() ? 1.0 : 0.5;
}

QSize ResponseStatusIndicator::sizeHint() const
{
    const QFontMetrics metrics(indicatorFont());
    return {12 + 12 + 5 + metrics.horizontalAdvance(statusText()) + 14, 36};
}

void ResponseStatusIndicator::refresh()
{
    setEnabled(!model_.isProgressing());
    setAccessibleName(model_.accessibleLabel());
    updateGeometry();
    fadeToContentOpacity();
    update();
}

void ResponseStatusIndicator::fadeToContentOpacity()
{
    const double target = contentOpacity();
    if (fade_->state() == QAbstractAnimation::Running && fade_->endValue().toDouble() == target)
        return;
    fade_->stop();
    if (drawnOpacity_ == target)
        return;
    // Off screen there is nothing to watch fade.
    if (!isVisible()) {
        drawnOpacity_ = target;
        return;
    }
    fade_->setStartValue(drawnOpacity_);
    fade_->setEndValue(target);
    fade_->start();
}

void ResponseStatusIndicator::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ResponseStatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const bool dark = appearance == Appearance::dark;
    // Pressed, the content darkens in light and brightens in dark.
    const double shift = MacOSPlainButtonStyle {-0.15, 0.2}.brightnessShift(isDown(), appearance);
    if (isDown()) {
        QColor pressed = systemColor(SystemColor::gray);
        pressed.setAlphaF(dark ? 0.2F : 0.12F);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, pressed);
    }
    painter.setOpacity(drawnOpacity_);
    const QColor color = shiftedBrightness(markColor(), shift);
    const double middle = height() / 2.0;
    if (model_.status().result.isSuccess()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(12 + 1.5, middle - 4.5, 9, 9));
    } else {
        const QRectF box(12, middle - 6, 12, 12);
        QPainterPath square;
        square.addRoundedRect(box, 3, 3);
        painter.fillPath(square, color);
        painter.setPen(QPen(shiftedBrightness(Qt::white, shift), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(box.topLeft() + QPointF(3.5, 3.5), box.bottomRight() - QPointF(3.5, 3.5));
        painter.drawLine(box.topRight() + QPointF(-3.5, 3.5), box.bottomLeft() + QPointF(3.5, -3.5));
    }
    QColor textColor = shiftedBrightness(palette().color(QPalette::WindowText), shift);
    textColor.setAlphaF(0.8F);
    painter.setPen(textColor);
    painter.setFont(indicatorFont());
    painter.drawText(QRectF(12 + 12 + 5, 0, width() - 29 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     statusText());
}

StatusErrorPopover::StatusErrorPopover(const QString& message, QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* title = new QLabel(QStringLiteral("Request Incomplete"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    auto* text = new QLabel(message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(170);
    text->setFixedWidth(300);
    scroll->setFixedWidth(300 + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(std::min(170, text->heightForWidth(300)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(scroll);
}

void StatusErrorPopover::showBelow(QWidget& anchor)
{
    adjustSize();
    move(anchor.mapToGlobal(QPoint(0, anchor.height())));
    show();
}

} // namespace vardun

#include "moc_ResponseStatusIndicator.cpp"
