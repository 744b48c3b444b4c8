#include "search_bar/SearchBarMetricsView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>

namespace vardun {

SearchBarMetricsView::SearchBarMetricsView(QWidget* parent) : QWidget(parent), label_(new QLabel(this))
{
    // Fixed-width digits keep the label still while the count changes.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 10, 0);
    layout->addWidget(label_);
    setRequestCount(0);
}

QString SearchBarMetricsView::countText(qsizetype count, const QLocale& locale)
{
    return locale.toString(static_cast<qlonglong>(count))
           + (count == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"));
}

void SearchBarMetricsView::setRequestCount(qsizetype count)
{
    requestCount_ = count;
    if (!searchProgress_)
        label_->setText(countText(count));
}

void SearchBarMetricsView::setSearchProgress(std::optional<double> fraction)
{
    searchProgress_ = fraction;
    if (fraction)
        label_->setText(QStringLiteral("Searching bodies %1%").arg(static_cast<int>(*fraction * 100)));
    else
        label_->setText(countText(requestCount_));
}

void SearchBarMetricsView::setDrawsDivider(bool draws)
{
    drawsDivider_ = draws;
    update();
}

void SearchBarMetricsView::paintEvent(QPaintEvent*)
{
    if (!drawsDivider_)
        return;
    QPainter painter(this);
    QColor color = palette().color(QPalette::PlaceholderText);
    color.setAlphaF(0.5);
    painter.fillRect(QRectF(0, 0.65, 1, height() - 1.3), color);
}

} // namespace vardun

#include "moc_SearchBarMetricsView.cpp"
