#include "info_bar/StackItemHeaderViewController.h"

#include <QEnterEvent>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

StackItemHeaderViewController::StackItemHeaderViewController(bool showsSeparator, QWidget* parent)
    : QWidget(parent), separator_(new QFrame(this)), titleButton_(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Plain);
    separator_->setForegroundRole(QPalette::Mid);
    separator_->setVisible(showsSeparator);
    layout->addWidget(separator_);

    titleButton_->setAutoRaise(true);
    titleButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    titleButton_->setFixedHeight(18);
    titleButton_->setCheckable(false);
    QFont font = titleButton_->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    titleButton_->setFont(font);
    titleButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(titleButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    connect(titleButton_, &QToolButton::clicked, this, [this] {
        if (disclose)
            disclose();
    });
    setFixedHeight(showsSeparator ? 30 : 24);
    updateDisclosure(State::on);
}

void StackItemHeaderViewController::setTitle(const QString& title)
{
    titleButton_->setText(title);
}

QString StackItemHeaderViewController::title() const
{
    return titleButton_->text();
}

void StackItemHeaderViewController::updateDisclosure(State state)
{
    state_ = state;
    showArrow(state == State::off || hovered_);
}

bool StackItemHeaderViewController::isArrowShown() const
{
    return titleButton_->arrowType() != Qt::NoArrow;
}

void StackItemHeaderViewController::showArrow(bool shown)
{
    if (!shown)
        titleButton_->setArrowType(Qt::NoArrow);
    else
        titleButton_->setArrowType(state_ == State::on ? Qt::UpArrow : Qt::DownArrow);
}

void StackItemHeaderViewController::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovered_ = true;
    showArrow(true);
}

void StackItemHeaderViewController::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    showArrow(state_ == State::off);
}

} // namespace vardun

#include "moc_StackItemHeaderViewController.cpp"
