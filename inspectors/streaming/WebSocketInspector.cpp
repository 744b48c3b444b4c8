#include "inspectors/streaming/WebSocketInspector.h"

#include "core/Flow.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SplitViewAutosave.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vardun {

namespace {

class Divider final : public QSplitterHandle {
public:
    Divider(Qt::Orientation orientation, WebSocketInspector::SplitView* parent) : QSplitterHandle(orientation, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), requiredNamedViewColor(QStringLiteral("InspectorPanesDivider"), palette()));
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QSplitterHandle::mouseDoubleClickEvent(event);
            return;
        }
        static_cast<WebSocketInspector::SplitView*>(splitter())->placeDividerForList();
        event->accept();
    }
};

} // namespace

// ---- The split view ----------------------------------------------------------------------

WebSocketInspector::SplitView::SplitView(QString autosaveName, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), autosaveName_(std::move(autosaveName))
{
    setHandleWidth(dividerThickness);
    setChildrenCollapsible(false);
}

int WebSocketInspector::SplitView::listDividerPosition(int splitViewWidth, int dividerThickness)
{
    return static_cast<int>(std::lround((splitViewWidth - dividerThickness) * 0.42));
}

void WebSocketInspector::SplitView::placeDividerForList()
{
    if (count() < 2)
        return;
    moveSplitter(listDividerPosition(width(), handleWidth()), 1);
    if (dividerPlaced)
        dividerPlaced();
}

QSplitterHandle* WebSocketInspector::SplitView::createHandle() { return new Divider(orientation(), this); }

void WebSocketInspector::SplitView::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    if (vardun::splitViewAutosaveName(*this).isEmpty())
        setSplitViewAutosaveName(*this, autosaveName_);
}

// ---- The inspector ----------------------------------------------------------------------

QString WebSocketInspector::splitViewAutosaveName(InspectorLayoutSurface surface)
{
    return (surface == InspectorLayoutSurface::mainWindow ? QStringLiteral("MainWindow")
                                                          : QStringLiteral("DetachedWindow"))
           + QStringLiteral(".WebSocketInspectorSplitView");
}

std::unique_ptr<WebSocketInspector> WebSocketInspector::make(const PrimaryInspectionContext& context, InspectorStates&)
{
    return std::make_unique<WebSocketInspector>(context.layoutSurface);
}

WebSocketInspector::WebSocketInspector(InspectorLayoutSurface layoutSurface, QWidget* parent)
    : QWidget(parent)
    , splitView_(new SplitView(splitViewAutosaveName(layoutSurface), this))
    , messageListController_(new WebSocketMessageListController)
    , messageDetailController_(new WebSocketMessageDetailController(this))
{
    messageListController_->setDelegate(this);
    messageListController_->setMinimumWidth(SplitView::minimumPaneThickness);
    messageDetailController_->setMinimumWidth(SplitView::minimumPaneThickness);
    splitView_->addWidget(messageListController_);
    splitView_->addWidget(messageDetailController_);
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    // Until a kept divider position is restored: the list at 42 %.
    splitView_->setSizes({420, 580});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    splitView_->dividerPlaced = [this] {
        // The Data column takes the new width by itself; the cursor shapes
        // follow the panes once they have their widths.
        QTimer::singleShot(0, this, [this] { splitView_->update(); });
    };
}

WebSocketInspector::~WebSocketInspector()
{
    // The list's subscriptions must not reach the detail while it goes.
    messageListController_->setDelegate(nullptr);
}

bool WebSocketInspector::isListCollapsed() const { return messageListController_->isHidden(); }

void WebSocketInspector::setListCollapsed(bool collapsed) { messageListController_->setVisible(!collapsed); }

void WebSocketInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    if (isListCollapsed())
        setListCollapsed(false);
    messageListController_->setMessagePoller(flows.empty() || !flows.front() ? nullptr
                                                                             : flows.front()->webSocketMessagePoller());
    messageListController_->messagePollerDidChange();
}

void WebSocketInspector::reset()
{
    messageListController_->setMessagePoller(nullptr);
    messageListController_->messagePollerDidChange();
    if (messageDetailController_->message()) {
        messageDetailController_->setMessage(nullptr);
        messageDetailController_->showMessage(nullptr);
    }
}

void WebSocketInspector::listControllerDidSelect(WebSocketMessageListController&,
                                                 const std::shared_ptr<const WebSocketMessage>& message)
{
    if (message == messageDetailController_->message())
        return;
    messageDetailController_->setMessage(message);
    messageDetailController_->showMessage(message);
}

void WebSocketInspector::detailControllerDidRequestToggleList(WebSocketMessageDetailController&)
{
    setListCollapsed(!isListCollapsed());
}

} // namespace vardun
