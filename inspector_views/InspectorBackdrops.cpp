#include "inspector_views/InspectorBackdrops.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/TextMetrics.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace vardun {

BackdropView::BackdropView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QColor BackdropView::fillColor() const
{
    QColor color = palette().color(QPalette::Window);
    color.setAlphaF(materialAlpha());
    return color;
}

void BackdropView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), fillColor());
}

InspectorBackgroundView::InspectorBackgroundView(QWidget* parent) : PlainBackgroundView(parent)
{
    setMaterial(QPalette::Base);
}

QColor InspectorBackgroundView::backgroundColorToPaint() const
{
    if (appearanceOf(palette()) == Appearance::light)
        return requiredNamedViewColor(QStringLiteral("NoSelectionInspectorBackground"), palette());
    return PlainBackgroundView::backgroundColorToPaint();
}

QFont ActionErrorView::messageFont()
{
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setPointSizeF(11);
        f.setWeight(QFont::Medium);
        return f;
    }();
    return font;
}

double ActionErrorView::lineHeight()
{
    static const double height = labelSize(QStringLiteral("0"), messageFont()).height();
    return height;
}

ActionErrorView::ActionErrorView(QString message, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), label_(new QLabel(this))
{
    const QFont font = messageFont();
    const QRectF box(0, 0, maximumTextWidth, maximumLines * lineHeight());
    const QRectF measured = QFontMetricsF(font).boundingRect(box, Qt::TextWordWrap, message_);
    // Whatever does not fit in five lines is cut by the fixed frame.
    textSize_ = QSize(int(std::ceil(std::min(measured.width(), box.width()))),
                      int(std::ceil(std::min(measured.height(), box.height()))));
    label_->setFont(font);
    label_->setText(message_);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setFixedSize(textSize_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(label_, 0, Qt::AlignCenter);
    setFixedSize(textSize_.width() + 2 * inset, textSize_.height() + 2 * inset);
}

ActionErrorPopover::ActionErrorPopover(const QString& message, QWidget* parent)
    : QFrame(parent, Qt::Popup), errorView_(new ActionErrorView(message, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(errorView_);
    adjustSize();
}

void ActionErrorPopover::showRelativeTo(QWidget& anchor)
{
    const QPoint anchorTop = anchor.mapToGlobal(QPoint(anchor.width() / 2, 0));
    QPoint origin(anchorTop.x() - width() / 2, anchorTop.y() - height());
    const QScreen* screen = anchor.screen();
    if (screen && origin.y() < screen->availableGeometry().top())
        origin.setY(anchor.mapToGlobal(QPoint(0, anchor.height())).y());
    move(origin);
    show();
}

ActionErrorPopover* makeActionErrorPopover(const QString& message, QWidget* parent)
{
    return new ActionErrorPopover(message, parent);
}

} // namespace vardun

#include "moc_InspectorBackdrops.cpp"
