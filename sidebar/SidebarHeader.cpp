#include "sidebar/SidebarHeader.h"

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "foundation/utils/Scheduler.h"
#include "ui_common/MainWindowState.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vardun {

namespace {
constexpr int kDot = 7;
constexpr int kGap = 3;
} // namespace

SidebarRecordingIndicator::SidebarRecordingIndicator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SidebarRecordingIndicator::setRecording(bool recording)
{
    if (recording == isRecording_)
        return;
    isRecording_ = recording;
    update();
}

QSize SidebarRecordingIndicator::sizeHint() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    small.setWeight(QFont::Bold);
    return QSize(kDot + kGap + QFontMetrics(small).horizontalAdvance(QStringLiteral("REC")) + 2,
                 std::max(kDot, QFontMetrics(small).height()));
}

void SidebarRecordingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dot = isRecording_ ? QColor(0xFF, 0x3B, 0x30) : palette().color(QPalette::PlaceholderText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    small.setWeight(QFont::Bold);
    painter.setFont(small);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(kDot + kGap, 0, width() - kDot - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("REC"));
}

SidebarHeader::SidebarHeader(std::shared_ptr<Session> session, QWidget* parent)
    : QWidget(parent)
    , session_(std::move(session))
    , title_(new QLabel(session_->title(), this))
    , indicator_(new SidebarRecordingIndicator(this))
{
    QFont font = title_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setTextFormat(Qt::PlainText);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 5, 14, 10);
    layout->addWidget(title_, 1);
    layout->addWidget(indicator_);
    indicator_->hide();
    recordingSubscription_ = session_->recordingStatePublisher().sink([this](bool) { updateRecordingState(); });
    titleSubscription_ = session_->titlePublisher().sink([this](const QString& title) { title_->setText(title); });
    new MainWindowStateObserver(*this, [this] { updateWindowStateAppearance(); });
    updateWindowStateAppearance();
}

void SidebarHeader::setSessionManager(SessionManager& manager)
{
    manager_ = &manager;
    activeSessionSubscription_ = manager.activeSessionPublisher().sink(
        [this](const std::shared_ptr<Session>&) { updateRecordingState(); });
    updateRecordingState();
}

void SidebarHeader::followListener(const HTTPProxyState& current, Publisher<HTTPProxyState> changes)
{
    listenerRunning_ = current.isRunning();
    listenerSubscription_ = changes.receiveOn(CustomScheduler::main()).sink([this](const HTTPProxyState& state) {
        listenerRunning_ = state.isRunning();
        updateRecordingState();
    });
    updateRecordingState();
}

void SidebarHeader::updateRecordingState()
{
    const bool active = manager_ && manager_->activeSession() == session_;
    indicator_->setRecording(session_->isRecording() && listenerRunning_);
    indicator_->setVisible(active);
}

void SidebarHeader::updateWindowStateAppearance()
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (looksAsInMainWindow(*this)) {
        if (effect)
            setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(0.5);
}

} // namespace vardun

#include "moc_SidebarHeader.cpp"
