#include "detached_inspector/AddressBar.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "info_bar/OverviewStyle.h"
#include "foundation/widgets/SystemBeep.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace vardun {

AddressBarStatus AddressBarStatus::of(const Flow& flow)
{
    const auto& response = flow.response();
    if (!response)
        return {QStringLiteral("Pending"), std::nullopt};
    QString text = QString::number(response->statusCode());
    if (const auto& reason = response->statusText(); reason && !reason->isEmpty())
        text += QLatin1Char(' ') + *reason;
    return {text, response->indicatorColor()};
}

AddressBar::AddressBar(std::shared_ptr<Flow> flow, QString sessionTitle, std::function<bool()> onRevealFlow,
                       QWidget* parent)
    : QWidget(parent)
    , flow_(std::move(flow))
    , sessionTitle_(std::move(sessionTitle))
    , onRevealFlow_(std::move(onRevealFlow))
    , methodButton_(new QToolButton(this))
    , urlLabel_(new QLabel(this))
    , statusLabel_(new QLabel(this))
    , numberButton_(new QToolButton(this))
{
    setObjectName(QStringLiteral("AddressBar"));
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    const QFont font = overviewFont(12);
    methodButton_->setFont(overviewFont(12, QFont::Medium));
    methodButton_->setToolTip(QStringLiteral("Copy URL"));
    methodButton_->setCursor(Qt::PointingHandCursor);
    urlLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->setFont(font);
    statusLabel_->setContentsMargins(13, 0, 0, 0); // room for the dot
    numberButton_->setFont(font);
    numberButton_->setAutoRaise(true);
    numberButton_->setCursor(Qt::PointingHandCursor);
    urlLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* arrow = new QLabel(QStringLiteral("\u2192"), this);
    arrow->setForegroundRole(QPalette::PlaceholderText);
    arrow->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(methodButton_);
    layout->addWidget(urlLabel_, 1);
    layout->addWidget(arrow);
    layout->addWidget(statusLabel_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(15);
    layout->addWidget(divider);
    layout->addWidget(numberButton_);
    writeText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    connect(methodButton_, &QToolButton::clicked, this, [this] { copyURL(); });
    connect(numberButton_, &QToolButton::clicked, this, [this] { revealFlow(); });
    refresh();
}

void AddressBar::refresh()
{
    methodButton_->setText(flow_->request() ? flow_->request()->method() : QString());
    urlLabel_->setText(flow_->url() ? flow_->url()->string() : QString());
    urlLabel_->setToolTip(urlLabel_->text());
    const AddressBarStatus status = AddressBarStatus::of(*flow_);
    statusLabel_->setText(status.text);
    statusColor_ = status.color ? systemColor(*status.color) : palette().color(QPalette::PlaceholderText);
    numberButton_->setText(QStringLiteral("No.") + QString::number(flow_->number()));
    numberButton_->setToolTip(QStringLiteral("Click to reveal in \"") + sessionTitle_ + QLatin1Char('"'));
    update();
}

QString AddressBar::urlText() const
{
    return urlLabel_->text();
}

QString AddressBar::statusText() const
{
    return statusLabel_->text();
}

void AddressBar::copyURL()
{
    if (writeText)
        writeText(urlText());
}

void AddressBar::revealFlow()
{
    if (!onRevealFlow_ || !onRevealFlow_())
        systemBeep();
}

void AddressBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(statusColor_);
    const QRect status = statusLabel_->geometry();
    painter.drawEllipse(QRectF(status.left(), status.center().y() - 4, 8, 8));
}

} // namespace vardun
