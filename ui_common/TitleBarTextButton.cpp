#include "ui_common/TitleBarTextButton.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "ui_common/MainWindowState.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vardun {

namespace {

constexpr int kHeight = 28;

QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

// The system fill colour: a translucent grey over whatever lies beneath.
QColor systemFillColor(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::dark ? QColor(120, 120, 128, 92) : QColor(120, 120, 128, 51);
}

} // namespace

LegacyTitlebarButton::LegacyTitlebarButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFixedHeight(kHeight);
    new MainWindowStateObserver(*this, [this] {
        refreshTitle();
        update();
    });
    refreshTitle();
}

LegacyTitlebarButton::LegacyTitlebarButton(const QString& title, const QObject* receiver, const char* member,
                                           QWidget* parent)
    : LegacyTitlebarButton(parent)
{
    setTitle(title);
    if (receiver && member)
        connect(this, SIGNAL(clicked()), receiver, member);
}

void LegacyTitlebarButton::setEdgeAligned(bool edgeAligned)
{
    if (edgeAligned == isEdgeAligned_)
        return;
    isEdgeAligned_ = edgeAligned;
    updateGeometry();
}

QMargins LegacyTitlebarButton::alignmentRectInsets() const
{
    return QMargins(0, 0, isEdgeAligned_ ? 2 : 0, 0);
}

void LegacyTitlebarButton::setTitle(const QString& title)
{
    setText(title);
    refreshTitle();
}

void LegacyTitlebarButton::refreshTitle()
{
    titleSize_ = QFontMetricsF(titleFont(font())).size(Qt::TextSingleLine, text());
    updateGeometry();
}

QSize LegacyTitlebarButton::sizeHint() const
{
    const double titleWidth = titleSize_ ? titleSize_->width() : 0;
    return QSize(static_cast<int>(std::ceil(titleWidth)) + 24, kHeight);
}

std::optional<QColor> LegacyTitlebarButton::bezelColor() const
{
    if (!isInWindow(*this))
        return std::nullopt;
    const QColor fill = isInMainWindow(*this) ? palette().color(QPalette::Active, QPalette::Highlight)
                                              : systemFillColor(palette());
    if (!isDown())
        return fill;
    return (appearanceOf(palette()) == Appearance::dark ? lighten(fill, 0.15) : darken(fill, 0.2)).value_or(fill);
}

QColor LegacyTitlebarButton::titleColor() const
{
    return isInMainWindow(*this) ? QColor(Qt::white) : palette().color(QPalette::WindowText);
}

QRectF LegacyTitlebarButton::titleRect(const QRectF& frame, const QSizeF& titleSize)
{
    return QRectF(frame.x() + std::round((frame.width() - titleSize.width()) / 2),
                  frame.y() + (frame.height() - titleSize.height()) / 2, std::ceil(titleSize.width()),
                  titleSize.height());
}

void LegacyTitlebarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    if (const std::optional<QColor> fill = bezelColor())
        painter.fillPath(continuousRoundedRectPath(frame, frame.height() / 2, frame.height() / 2), *fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(
            continuousRoundedRectPath(frame.adjusted(1, 1, -1, -1), frame.height() / 2 - 1, frame.height() / 2 - 1));
    }
    if (!titleSize_)
        return;
    painter.setFont(titleFont(font()));
    painter.setPen(titleColor());
    painter.drawText(titleRect(frame, *titleSize_), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void LegacyTitlebarButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refreshTitle();
}

} // namespace vardun

#include "moc_TitleBarTextButton.cpp"
