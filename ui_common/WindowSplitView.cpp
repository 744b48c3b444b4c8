#include "ui_common/WindowSplitView.h"

#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SplitViewAutosave.h"

#include <QPainter>

namespace vardun {

LegacyWindowSplitView::LegacyWindowSplitView(QWidget* parent) : QSplitter(parent) {}

LegacyWindowSplitView::LegacyWindowSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
}

QSplitterHandle* LegacyWindowSplitView::createHandle()
{
    return new RealSplitDividerView(orientation(), this);
}

RealSplitDividerView::RealSplitDividerView(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
    new MainWindowStateObserver(*this, [this] { followWindow(); });
    followWindow();
}

void RealSplitDividerView::followWindow()
{
    const double alpha = looksAsInMainWindow(*this) ? 1.0 : 0.75;
    if (alpha == alphaValue_)
        return;
    alphaValue_ = alpha;
    update();
}

bool RealSplitDividerView::isLineShown() const
{
    const QSplitter* view = splitter();
    const int index = view->indexOf(const_cast<RealSplitDividerView*>(this));
    if (index <= 0)
        return false;
    return !isSubviewCollapsed(*view, view->widget(index - 1)) && !isSubviewCollapsed(*view, view->widget(index));
}

QRect RealSplitDividerView::lineRect() const
{
    return QRect(width() - 1, 0, 1, height());
}

void RealSplitDividerView::paintEvent(QPaintEvent*)
{
    if (!isLineShown())
        return;
    QPainter painter(this);
    painter.setOpacity(alphaValue_);
    painter.fillRect(lineRect(), requiredNamedViewColor(QStringLiteral("BrightSplitViewDivider"), palette()));
}

} // namespace vardun

#include "moc_WindowSplitView.cpp"
