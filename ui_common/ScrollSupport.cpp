#include "ui_common/ScrollSupport.h"

#include "foundation/widgets/DrawBorder.h"

#include <QPainter>

namespace vardun {

FullHeightDummyScrollView::FullHeightDummyScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // Hit-testing skips a transparent widget and everything inside it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

HorizontalLine::HorizontalLine(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HorizontalLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DrawBorder::separator(palette()).majorColor);
}

} // namespace vardun

#include "moc_ScrollSupport.cpp"
