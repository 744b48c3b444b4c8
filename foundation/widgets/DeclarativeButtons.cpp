#include "foundation/widgets/DeclarativeButtons.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace vardun {

namespace {

constexpr int kIconTextGap = 4;

int shiftComponent(int value, double shift)
{
    return std::clamp(static_cast<int>(std::lround(value + shift * 255)), 0, 255);
}

// Icon and text side by side, centred in `rect`.
void drawLabel(QPainter& painter, const QAbstractButton& button, const QRect& rect, const QColor& textColor)
{
    const QSize iconSize = button.icon().isNull() ? QSize() : button.iconSize();
    const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
    const int gap = iconSize.isValid() && !button.text().isEmpty() ? kIconTextGap : 0;
    int x = rect.x() + (rect.width() - (iconSize.isValid() ? iconSize.width() : 0) - gap - textWidth) / 2;
    if (iconSize.isValid()) {
        button.icon().paint(&painter, QRect(QPoint(x, rect.y() + (rect.height() - iconSize.height()) / 2), iconSize));
        x += iconSize.width() + gap;
    }
    painter.setPen(textColor);
    painter.drawText(QRect(x, rect.y(), rect.right() - x + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     button.text());
}

QSize labelSizeHint(const QAbstractButton& button)
{
    const QSize text = button.fontMetrics().size(Qt::TextSingleLine, button.text());
    if (button.icon().isNull())
        return text;
    const QSize icon = button.iconSize();
    return {icon.width() + (button.text().isEmpty() ? 0 : kIconTextGap) + text.width(),
            std::max(icon.height(), text.height())};
}

class HostingWindowBinding final : public QObject {
public:
    HostingWindowBinding(QWidget& view, std::function<void(QWidget*)> binding)
        : QObject(&view), view_(&view), binding_(std::move(binding))
    {
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange)
            update();
        return false;
    }

private:
    // A move of any ancestor can change the window, so every ancestor is watched.
    void update()
    {
        for (const QPointer<QWidget>& watched : watched_) {
            if (watched)
                watched->removeEventFilter(this);
        }
        watched_.clear();
        for (QWidget* w = view_; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            watched_.append(w);
        }
        QWidget* window = view_->parentWidget() ? view_->window() : nullptr;
        if (!told_ || *told_ != window) {
            told_ = window;
            binding_(window);
        }
    }

    QWidget* view_; // Not owned: the parent.
    std::function<void(QWidget*)> binding_;
    QList<QPointer<QWidget>> watched_;
    std::optional<QPointer<QWidget>> told_;
};

} // namespace

QColor shiftedBrightness(const QColor& color, double shift)
{
    const QColor rgb = color.toRgb();
    return QColor(shiftComponent(rgb.red(), shift), shiftComponent(rgb.green(), shift),
                  shiftComponent(rgb.blue(), shift), rgb.alpha());
}

// ---- PlainButton ----------------------------------------------------------------------

PlainButton::PlainButton(const QString& text, MacOSPlainButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style)
{
    setText(text);
}

QSize PlainButton::sizeHint() const
{
    return labelSizeHint(*this);
}

void PlainButton::paintEvent(QPaintEvent*)
{
    const double shift = style_.brightnessShift(isDown(), appearanceOf(palette()));
    QPainter painter(this);
    if (shift == 0) {
        drawLabel(painter, *this, rect(), palette().color(QPalette::ButtonText));
        return;
    }
    // The whole label, icon included, is drawn aside and then shifted.
    const qreal ratio = devicePixelRatioF();
    QImage label((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32);
    label.setDevicePixelRatio(ratio);
    label.fill(Qt::transparent);
    {
        QPainter labelPainter(&label);
        labelPainter.setFont(font());
        drawLabel(labelPainter, *this, rect(), palette().color(QPalette::ButtonText));
    }
    for (int y = 0; y < label.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(label.scanLine(y));
        for (int x = 0; x < label.width(); ++x) {
            if (qAlpha(line[x]))
                line[x] = shiftedBrightness(QColor::fromRgba(line[x]), shift).rgba();
        }
    }
    painter.drawImage(QPointF(0, 0), label);
}

// ---- StatefulBorderlessButton --------------------------------------------------------

StatefulBorderlessButton::StatefulBorderlessButton(const QString& text, QColor color, QColor alternateColor,
                                                   QPainterPath contentShape, QWidget* parent)
    : QAbstractButton(parent)
    , color_(std::move(color))
    , alternateColor_(std::move(alternateColor))
    , contentShape_(std::move(contentShape))
{
    setText(text);
    contentShape_.setFillRule(Qt::WindingFill);
}

QSize StatefulBorderlessButton::sizeHint() const
{
    return labelSizeHint(*this);
}

bool StatefulBorderlessButton::event(QEvent* event)
{
    const bool handled = QAbstractButton::event(event);
    // QAbstractButton changes its down state without a signal when the
    // pointer leaves or comes back while pressed.
    if (isDown() != pressed_) {
        pressed_ = isDown();
        update();
        emit isPressedChanged(pressed_);
    }
    return handled;
}

bool StatefulBorderlessButton::hitButton(const QPoint& pos) const
{
    if (contentShape_.isEmpty())
        return QAbstractButton::hitButton(pos);
    return contentShape_.contains(QPointF(pos));
}

void StatefulBorderlessButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawLabel(painter, *this, rect(), isDown() ? alternateColor_ : color_);
}

// ---- SheetActionButton -------------------------------------------------------------------

SheetActionButton::SheetActionButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), parent)
{
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Expanding, sizePolicy().verticalPolicy());
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QObject* bindHostingWindow(QWidget& view, std::function<void(QWidget* window)> binding)
{
    return new HostingWindowBinding(view, std::move(binding));
}

} // namespace vardun

#include "moc_DeclarativeButtons.cpp"
