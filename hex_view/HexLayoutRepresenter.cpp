#include "hex_view/HexLayoutRepresenter.h"

#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexScrollerRepresenter.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

// The widest line considered, in byte groups.
constexpr qint64 kMaximumGroupsPerLine = qint64(1) << 16;
// Passes of one layout while columns change their width in answer to it.
constexpr int kLayoutPasses = 4;

bool isScroller(const HexRepresenter* representer)
{
    return qobject_cast<const HexScrollerRepresenter*>(representer) != nullptr;
}

bool behavesAsTextField(const HexRepresenter* representer)
{
    const auto* column = qobject_cast<const HexByteColumnRepresenter*>(representer);
    return column && column->behavesAsTextField();
}

} // namespace

HexLayoutView::HexLayoutView(HexLayoutRepresenter& representer) : representer_(representer)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

bool HexLayoutView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        representer_.performLayout();
        return false;
    case QEvent::Wheel:
        if (HexController* controller = representer_.controller())
            controller->scrollByEvent(*static_cast<QWheelEvent*>(event));
        return true;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

HexLayoutRepresenter::HexLayoutRepresenter(QObject* parent) : HexRepresenter(parent) {}

QWidget* HexLayoutRepresenter::createView()
{
    return new HexLayoutView(*this);
}

void HexLayoutRepresenter::addRepresenter(HexRepresenter* representer)
{
    if (!representer || representer == this)
        return;
    removeRepresenter(representer);
    entries_.push_back({representer, added_++});
    HexLayoutView* view = layoutView();
    if (isScroller(representer)) {
        view->setVerticalScrollBar(static_cast<QScrollBar*>(representer->view()));
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        representer->view()->setParent(view->viewport());
        representer->view()->show();
    }
    performLayout();
}

void HexLayoutRepresenter::removeRepresenter(HexRepresenter* representer)
{
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [representer](const Entry& entry) { return entry.representer == representer; });
    if (found == entries_.end())
        return;
    entries_.erase(found);
    if (!representer->hasView() || !hasView())
        return;
    HexLayoutView* view = layoutView();
    if (isScroller(representer)) {
        // The area deletes the bar it gives up; the representer makes a new one when asked.
        if (view->verticalScrollBar() == representer->view())
            view->setVerticalScrollBar(new QScrollBar(Qt::Vertical));
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        representer->view()->hide();
        representer->view()->setParent(nullptr);
    }
    performLayout();
}

std::vector<HexRepresenter*> HexLayoutRepresenter::representers() const
{
    std::vector<const Entry*> live;
    for (const Entry& entry : entries_) {
        if (entry.representer)
            live.push_back(&entry);
    }
    std::stable_sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) {
        const QPointF pa = a->representer->defaultLayoutPosition();
        const QPointF pb = b->representer->defaultLayoutPosition();
        if (pa.x() != pb.x())
            return pa.x() < pb.x();
        if (pa.y() != pb.y())
            return pa.y() < pb.y();
        return a->order < b->order;
    });
    std::vector<HexRepresenter*> out;
    for (const Entry* entry : live)
        out.push_back(entry->representer);
    return out;
}

std::vector<HexRepresenter*> HexLayoutRepresenter::viewportColumns() const
{
    std::vector<HexRepresenter*> columns = representers();
    std::erase_if(columns, isScroller);
    return columns;
}

qint64 HexLayoutRepresenter::bytesPerLineForWidth(double width) const
{
    const qint64 group = std::max(1, controller() ? controller()->bytesPerColumn() : 1);
    const std::vector<HexRepresenter*> columns = viewportColumns();
    auto fits = [&](qint64 groups) {
        double sum = 0;
        for (const HexRepresenter* column : columns)
            sum += std::ceil(column->minimumViewWidthForBytesPerLine(groups * group));
        return sum <= width;
    };
    qint64 low = 1;
    qint64 high = kMaximumGroupsPerLine;
    if (!fits(low))
        return group;
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low * group;
}

void HexLayoutRepresenter::performLayout()
{
    if (layingOut_) {
        layoutAgain_ = true;
        return;
    }
    layingOut_ = true;
    for (int pass = 0; pass < kLayoutPasses; ++pass) {
        layoutAgain_ = false;
        layoutOnce();
        if (!layoutAgain_)
            break;
    }
    layingOut_ = false;
    emit layoutPerformed();
}

void HexLayoutRepresenter::layoutOnce()
{
    if (!hasView())
        return;
    const QWidget* viewport = layoutView()->viewport();
    const int width = viewport->width();
    const int height = viewport->height();
    const std::vector<HexRepresenter*> columns = viewportColumns();
    const bool oneLine = std::any_of(columns.begin(), columns.end(), behavesAsTextField);
    qint64 bytesPerLine = HexController::kUnboundedBytesPerLine;
    if (HexController* controller = this->controller()) {
        if (!oneLine)
            bytesPerLine = bytesPerLineForWidth(width);
        controller->setBytesPerLine(bytesPerLine);
        controller->setVisibleLineCount(static_cast<qint64>(std::floor(height / controller->lineHeight())));
        bytesPerLine = controller->bytesPerLine();
    }
    double fixed = 0;
    for (const HexRepresenter* column : columns) {
        if (!behavesAsTextField(column))
            fixed += std::ceil(column->minimumViewWidthForBytesPerLine(bytesPerLine));
    }
    int x = 0;
    for (HexRepresenter* column : columns) {
        const double minimum = std::ceil(column->minimumViewWidthForBytesPerLine(bytesPerLine));
        const int columnWidth = static_cast<int>(behavesAsTextField(column) ? std::max(minimum, width - fixed)
                                                                            : minimum);
        column->view()->setGeometry(x, 0, columnWidth, height);
        x += columnWidth;
    }
}

void HexLayoutRepresenter::controllerDidChange(HexProperties properties)
{
    if (properties & HexProperty::font)
        performLayout();
}

} // namespace vardun

#include "moc_HexLayoutRepresenter.cpp"
