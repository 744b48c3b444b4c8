#include "hex_view/HexScrollerRepresenter.h"

#include <QAbstractScrollArea>
#include <QStyle>

#include <algorithm>

namespace vardun {

namespace {

// 64-bit lines times 30-bit positions.
__extension__ using Wide = __int128;

} // namespace

int scrollBarMaximum(qint64 maximumTopLine)
{
    return static_cast<int>(std::clamp<qint64>(maximumTopLine, 0, kScrollBarSteps));
}

int scrollBarValue(qint64 topLine, qint64 maximumTopLine)
{
    topLine = std::clamp<qint64>(topLine, 0, std::max<qint64>(0, maximumTopLine));
    if (maximumTopLine <= kScrollBarSteps)
        return static_cast<int>(topLine);
    // Rounded to the nearest position; 128 bits hold the product.
    const auto scaled = (static_cast<Wide>(topLine) * kScrollBarSteps + maximumTopLine / 2) / maximumTopLine;
    return static_cast<int>(scaled);
}

qint64 topLineForScrollBarValue(int value, qint64 maximumTopLine)
{
    if (maximumTopLine <= 0)
        return 0;
    if (maximumTopLine <= kScrollBarSteps)
        return std::clamp<qint64>(value, 0, maximumTopLine);
    value = std::clamp(value, 0, kScrollBarSteps);
    const auto line = (static_cast<Wide>(value) * maximumTopLine + kScrollBarSteps / 2) / kScrollBarSteps;
    return static_cast<qint64>(line);
}

HexScrollerRepresenter::HexScrollerRepresenter(QObject* parent) : HexRepresenter(parent) {}

HexScrollerRepresenter::~HexScrollerRepresenter()
{
    if (!hasView())
        return;
    // A scroll area keeps a pointer to its bar: the bar must leave through
    // the area, which deletes it.
    for (QWidget* ancestor = view()->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (area && area->verticalScrollBar() == view()) {
            area->setVerticalScrollBar(new QScrollBar(Qt::Vertical));
            break;
        }
    }
}

QWidget* HexScrollerRepresenter::createView()
{
    auto* bar = new QScrollBar(Qt::Vertical);
    bar->setFocusPolicy(Qt::NoFocus);
    connect(bar, &QScrollBar::valueChanged, this, &HexScrollerRepresenter::scrollBarMoved);
    connect(bar, &QScrollBar::actionTriggered, this, &HexScrollerRepresenter::scrollBarAction);
    return bar;
}

double HexScrollerRepresenter::minimumViewWidthForBytesPerLine(qint64) const
{
    auto* self = const_cast<HexScrollerRepresenter*>(this);
    return self->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, self->view());
}

void HexScrollerRepresenter::controllerDidChange(HexProperties properties)
{
    if (properties
        & (HexProperty::contentLength | HexProperty::displayedLines | HexProperty::bytesPerLine | HexProperty::editable
           | HexProperty::font))
        updateScrollBar();
}

void HexScrollerRepresenter::updateScrollBar()
{
    HexController* controller = this->controller();
    if (!controller)
        return;
    QScrollBar* bar = scrollBar();
    const qint64 maximumTop = controller->maximumTopLine();
    updating_ = true;
    bar->setRange(0, scrollBarMaximum(maximumTop));
    const qint64 visible = controller->visibleLineCount();
    bar->setPageStep(maximumTop <= kScrollBarSteps ? static_cast<int>(std::min<qint64>(visible, kScrollBarSteps))
                                                   : std::max(1, scrollBarValue(visible, maximumTop)));
    bar->setSingleStep(1);
    bar->setValue(scrollBarValue(controller->topLine(), maximumTop));
    updating_ = false;
}

void HexScrollerRepresenter::scrollBarMoved(int value)
{
    HexController* controller = this->controller();
    if (updating_ || !controller)
        return;
    controller->setTopLine(topLineForScrollBarValue(value, controller->maximumTopLine()));
}

void HexScrollerRepresenter::scrollBarAction(int action)
{
    HexController* controller = this->controller();
    if (!controller)
        return;
    // Arrows and page areas move by lines, however many lines a bar position stands for.
    const qint64 page = std::max<qint64>(1, controller->visibleLineCount() - 1);
    qint64 lines = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        lines = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        lines = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        lines = page;
        break;
    case QAbstractSlider::SliderPageStepSub:
        lines = -page;
        break;
    default:
        return;
    }
    controller->scrollByLines(lines);
    scrollBar()->setSliderPosition(scrollBarValue(controller->topLine(), controller->maximumTopLine()));
}

} // namespace vardun

#include "moc_HexScrollerRepresenter.cpp"
