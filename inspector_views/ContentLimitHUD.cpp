#include "inspector_views/ContentLimitHUD.h"

#include "core/flows/Body.h"
#include "core/flows/Message.h"
#include "core/text/BodySizeLimit.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vardun {

void ContentLimitHUDState::setVisible(bool visible)
{
    if (visible == isVisible_)
        return;
    isVisible_ = visible;
    emit visibilityChanged(visible);
}

ContentLimitHUD::ContentLimitHUD(ContentLimitHUDState* state, const QString& message, QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(message, this))
    , opacity_(new QGraphicsOpacityEffect(this))
    , fade_(new QPropertyAnimation(opacity_, "opacity", this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* symbol = new QLabel(this);
    // A template: drawn anew in the text colour of each appearance.
    followPalette(*symbol, [symbol] {
        if (const auto image = symbolImage(QStringLiteral("scissors")))
            symbol->setPixmap(image->icon.pixmap(32, 32));
    });
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QFont font = label_->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_, 0, Qt::AlignHCenter);

    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    fade_->setDuration(fadeMilliseconds);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Out of sight it is out of the accessibility tree too.
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (opacity_->opacity() == 0)
            hide();
    });
    hide();
    if (state) {
        connect(state, &ContentLimitHUDState::visibilityChanged, this, &ContentLimitHUD::follow);
        if (state->isVisible())
            follow(true);
    }
}

QString ContentLimitHUD::message() const
{
    return label_->text();
}

void ContentLimitHUD::setMessage(const QString& message)
{
    label_->setText(message);
    adjustSize();
}

double ContentLimitHUD::targetOpacity() const
{
    return fade_->state() == QAbstractAnimation::Running ? fade_->endValue().toDouble() : opacity_->opacity();
}

void ContentLimitHUD::follow(bool visible)
{
    // From wherever the running fade has got to.
    const double current = opacity_->opacity();
    fade_->stop();
    if (visible)
        show();
    fade_->setStartValue(current);
    fade_->setEndValue(visible ? 1.0 : 0.0);
    fade_->start();
}

void ContentLimitHUD::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92);
    painter.fillPath(path, fill);
}

QString contentLimitMessage(qint64 limitBytes)
{
    return QStringLiteral("Showing first ") + bodySizeLimitName(limitBytes);
}

std::optional<qint64> contentLimitInForce(const Message& message, bool textTrimmed)
{
    if (!textTrimmed)
        return std::nullopt;
    const Body& body = message.body();
    const qint64 textLimit = Body::stringSoftLimitBytes();
    // Such a body is truncated too, but its length is what the file held, not a limit.
    if (message.bodyPartlyInFile())
        return body.length() > textLimit ? std::optional<qint64>(textLimit) : std::nullopt;
    // The record limit keeps exactly that many bytes of a body it cuts.
    const std::optional<qint64> recorded = body.isTruncated() ? std::optional<qint64>(body.length()) : std::nullopt;
    if (recorded && *recorded <= textLimit)
        return recorded;
    return textLimit;
}

} // namespace vardun

#include "moc_ContentLimitHUD.cpp"
