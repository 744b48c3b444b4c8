#include "session_window/ActiveSessionTabIndicator.h"

#include "ui_common/StatusColors.h"

#include <QEvent>
#include <QPainter>

namespace vardun {

ActiveSessionTabIndicator::ActiveSessionTabIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    updateTexts();
}

void ActiveSessionTabIndicator::setRecording(bool recording)
{
    if (recording == isRecording_)
        return;
    isRecording_ = recording;
    updateTexts();
    update();
}

void ActiveSessionTabIndicator::updateTexts()
{
    const QString state = isRecording_ ? QStringLiteral("Recording") : QStringLiteral("Paused");
    setToolTip(QStringLiteral("Active Session - ") + state);
    setAccessibleName(QStringLiteral("Active Session, ") + state);
}

QColor ActiveSessionTabIndicator::dotColor() const
{
    return statusColor(isRecording_ ? StatusColor::red : StatusColor::gray, palette());
}

void ActiveSessionTabIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void ActiveSessionTabIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace vardun

#include "moc_ActiveSessionTabIndicator.cpp"
