#include "inspectors/MultiFlowOverviewInspector.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vardun {

namespace {

// The "rectangle.stack" symbol: a card with two narrower cards behind it,
// drawn in thin strokes.
QPixmap rectangleStackSymbol(const QColor& color)
{
    const qreal ratio = 2;
    const QSizeF size(52, 44);
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(4, 14, 44, 28), 4, 4);
    painter.drawLine(QPointF(8, 9), QPointF(44, 9));
    painter.drawLine(QPointF(13, 4), QPointF(39, 4));
    return pixmap;
}

QColor secondaryColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

} // namespace

QString selectedRequestsText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" Request") : QStringLiteral(" Requests"))
           + QStringLiteral(" Selected");
}

void MultiFlowOverviewModel::setSelectedFlowCount(int count)
{
    if (count == selectedFlowCount_)
        return;
    selectedFlowCount_ = count;
    emit selectedFlowCountChanged(count);
}

std::unique_ptr<MultiFlowOverviewInspector> MultiFlowOverviewInspector::make(const PrimaryInspectionContext&,
                                                                             InspectorStates&)
{
    return std::make_unique<MultiFlowOverviewInspector>();
}

MultiFlowOverviewInspector::MultiFlowOverviewInspector(QWidget* parent)
    : QWidget(parent), symbol_(new QLabel), label_(new QLabel)
{
    symbol_->setAlignment(Qt::AlignCenter);
    QFont font = label_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    applyColors();
    label_->setText(selectedRequestsText(model_.selectedFlowCount()));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->addStretch(1);
    layout->addWidget(symbol_);
    layout->addWidget(label_);
    // Lifts the symbol and text a little above the middle.
    layout->addSpacing(20);
    layout->addStretch(1);

    connect(&model_, &MultiFlowOverviewModel::selectedFlowCountChanged, this,
            [this](int count) { label_->setText(selectedRequestsText(count)); });
}

void MultiFlowOverviewInspector::applyColors()
{
    const QColor color = secondaryColor(palette());
    symbol_->setPixmap(rectangleStackSymbol(color));
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::WindowText, color);
    label_->setPalette(labelPalette);
}

void MultiFlowOverviewInspector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

QString MultiFlowOverviewInspector::text() const
{
    return label_->text();
}

} // namespace vardun

#include "moc_MultiFlowOverviewInspector.cpp"
