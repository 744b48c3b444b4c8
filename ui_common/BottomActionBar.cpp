#include "ui_common/BottomActionBar.h"

#include "ui_common/NamedViewColors.h"

#include <QPainter>

namespace vardun {

BottomActionBarSeparator::BottomActionBarSeparator(QWidget* parent) : QWidget(parent) {}

void BottomActionBarSeparator::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), requiredNamedViewColor(QStringLiteral("BottomActionBarSeparator"), palette()));
}

BottomActionBar::BottomActionBar(QWidget* parent) : QWidget(parent), separator_(new BottomActionBarSeparator(this))
{
    separator_->setGeometry(0, 0, width(), 1);
}

void BottomActionBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), requiredNamedViewColor(QStringLiteral("BottomActionBarBackground"), palette()));
}

void BottomActionBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    separator_->setGeometry(0, 0, width(), 1);
}

} // namespace vardun

#include "moc_BottomActionBar.cpp"
