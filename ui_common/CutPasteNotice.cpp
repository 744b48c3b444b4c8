#include "ui_common/CutPasteNotice.h"

#include "foundation/widgets/Windows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace vardun {

namespace {

constexpr int kMargin = 8; // from the window's edges
constexpr int kGap = 4;    // from the field

} // namespace

QString cutPasteNoticeText(int limit, const QLocale& locale, const QString& field)
{
    return QStringLiteral("The pasted text was cut to its first %1 characters, as many as the %2 holds.")
        .arg(locale.toString(limit), field);
}

QColor noticeWarningColor()
{
    return QColor(0xFF, 0x95, 0x00);
}

QPixmap noticeWarningSymbol(int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s / 2, s * 0.08);
    triangle.lineTo(s * 0.96, s * 0.9);
    triangle.lineTo(s * 0.04, s * 0.9);
    triangle.closeSubpath();
    painter.setPen(QPen(color, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    painter.setPen(QPen(color, s / 11, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(s / 2, s * 0.36), QPointF(s / 2, s * 0.62));
    painter.drawPoint(QPointF(s / 2, s * 0.76));
    return image;
}

CutPasteWatch::CutPasteWatch(QLineEdit& field, int limit) : QObject(&field), field_(field), limit_(limit)
{
    field.setMaxLength(limit);
    // Sent while the rest of the paste still goes in: the text it leaves is
    // known once it is done. A line edit also sends it for an input method's
    // event that inserts nothing (a field that sets its formats that way):
    // only a text at the limit was cut.
    connect(&field, &QLineEdit::inputRejected, this, [this] {
        if (std::exchange(cutting_, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                cutting_ = false;
                if (field_.text().size() < limit_)
                    return;
                cutText_ = field_.text();
                setHoldsCutText(true);
            },
            Qt::QueuedConnection);
    });
    connect(&field, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (holdsCutText_ && now != cutText_)
            setHoldsCutText(false);
    });
}

void CutPasteWatch::setHoldsCutText(bool holds)
{
    if (holdsCutText_ == holds)
        return;
    holdsCutText_ = holds;
    if (!holds)
        cutText_.clear();
    emit holdsCutTextChanged(holds);
}

CutPasteNotice* CutPasteNotice::attach(QLineEdit& field, const QString& name)
{
    return new CutPasteNotice(field, *new CutPasteWatch(field), name);
}

CutPasteNotice::CutPasteNotice(QLineEdit& field, CutPasteWatch& watch, const QString& name)
    : QWidget(&field), field_(&field), watch_(&watch), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("cutPasteNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 10, 5);
    row->setSpacing(5);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(noticeWarningSymbol(13, noticeWarningColor(), devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setText(cutPasteNoticeText(watch.limit(), QLocale(), name));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() - 1);
    text_->setFont(small);
    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    text_->setPalette(textPalette);
    hide();
    connect(&watch, &CutPasteWatch::holdsCutTextChanged, this, [this] { follow(); });
    // Laid over the field's window, it is no child of the field's: it goes
    // with the field all the same.
    connect(&field, &QObject::destroyed, this, &QObject::deleteLater);
}

void CutPasteNotice::follow()
{
    const bool shown = field_ && watch_->holdsCutText() && field_->isVisible();
    if (!shown) {
        hide();
        return;
    }
    // Over the field's window: a tab's own, in a window with tabs, whose
    // notice goes behind and moves with it.
    QWidget* window = windowOf(field_);
    if (parentWidget() != window) {
        setParent(window);
        for (const QPointer<QWidget>& widget : std::as_const(followed_))
            if (widget)
                widget->removeEventFilter(this);
        followed_.clear();
        for (QWidget* widget = field_; widget; widget = widget->parentWidget()) {
            widget->installEventFilter(this);
            followed_.append(widget);
            if (widget == window)
                break;
        }
    }
    place();
    show();
    raise();
}

void CutPasteNotice::place()
{
    QWidget* window = parentWidget();
    if (!field_ || !window)
        return;
    const QRect field(field_->mapTo(window, QPoint(0, 0)), field_->size());
    const int room = std::max(1, window->width() - 2 * kMargin);
    const int width = std::min(room, std::max(field.width(), 320));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    const int x = std::clamp(field.left(), kMargin, std::max(kMargin, window->width() - kMargin - width));
    int y = field.bottom() + 1 + kGap;
    if (y + height > window->height())
        y = std::max(0, field.top() - kGap - height);
    setGeometry(x, y, width, height);
}

bool CutPasteNotice::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (isVisible())
            place();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == field_)
            follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CutPasteNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::Text);
    border.setAlphaF(0.18f);
    painter.setPen(border);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace vardun

#include "moc_CutPasteNotice.cpp"
