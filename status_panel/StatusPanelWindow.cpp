#include "status_panel/StatusPanelWindow.h"

#include "status_panel/StatusPanelView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

namespace vardun {

namespace {

constexpr int kGapBelowAnchor = 8;
constexpr double kCornerRadius = 12;

} // namespace

StatusPanelWindow::StatusPanelWindow(StatusPanelViewModel& viewModel, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), view_(new StatusPanelView(viewModel, alerts, this))
{
    setWindowTitle(tr("Status"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view_);
}

StatusPanelWindow::~StatusPanelWindow()
{
    removeEventMonitors();
}

void StatusPanelWindow::showRelativeTo(QWidget* anchor)
{
    if (!anchor || !anchor->window()->isVisible())
        return;
    if (isVisible())
        close();
    anchorView_ = anchor;
    ownerWindow_ = anchor->window();
    adjustSize();
    // Kept above the session window (its tabs' host) as its transient. Not
    // through winId(): a native window asked for that way makes every
    // widget beside it in the session window native too.
    create();
    windowHandle()->setTransientParent(ownerWindow_->windowHandle());
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + kGapBelowAnchor)));
    show();
    raise();
    activateWindow();
    installEventMonitors();
}

void StatusPanelWindow::hideEvent(QHideEvent* event)
{
    removeEventMonitors();
    QWidget::hideEvent(event);
}

void StatusPanelWindow::installEventMonitors()
{
    if (monitoring_)
        return;
    monitoring_ = true;
    qApp->installEventFilter(this);
    focusConnection_ = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                               &StatusPanelWindow::focusWindowChanged);
    stateConnection_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState state) {
                                   if (state != Qt::ApplicationActive)
                                       close();
                               });
}

void StatusPanelWindow::removeEventMonitors()
{
    if (!monitoring_)
        return;
    monitoring_ = false;
    qApp->removeEventFilter(this);
    disconnect(focusConnection_);
    disconnect(stateConnection_);
}

bool StatusPanelWindow::belongsToPanel(QWindow* window) const
{
    // The panel, and menus and dialogs it opened (the profiles menu).
    for (; window; window = window->transientParent()) {
        if (window == windowHandle())
            return true;
    }
    return false;
}

bool StatusPanelWindow::keepsPanelOpen(QWindow* window, const QPoint& globalPosition) const
{
    if (belongsToPanel(window))
        return true;
    if (window && ownerWindow_ && window == ownerWindow_->windowHandle() && anchorView_) {
        // The anchor's own action toggles the panel.
        const QRect anchor(anchorView_->mapToGlobal(QPoint(0, 0)), anchorView_->size());
        return anchor.contains(globalPosition);
    }
    return false;
}

bool StatusPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (!monitoring_)
        return false;
    // The anchor's tab went behind another: the panel was about that tab.
    if (event->type() == QEvent::Hide && watched == anchorView_) {
        close();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        return false;
    }
    // Every press reaches its window before its widgets; it goes on either way.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!keepsPanelOpen(static_cast<QWindow*>(watched), mouse->globalPosition().toPoint()))
            close();
    }
    return false;
}

void StatusPanelWindow::focusWindowChanged()
{
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || !isVisible() || belongsToPanel(focus))
        return;
    if (ownerWindow_ && focus == ownerWindow_->windowHandle())
        return;
    close();
}

void StatusPanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The corners are cut out of the window rather than left transparent:
    // without a compositing manager (a plain X server, many tiling window
    // managers) transparent pixels show black.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void StatusPanelWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(outline);
}

StatusPanelController::StatusPanelController(AlertPresenter& alerts, StatusPanelServices services, QWidget* owner)
    : viewModel_(std::make_unique<StatusPanelViewModel>(std::move(services)))
{
    viewModel_->rules().onError = [&alerts](std::exception_ptr error) { showErrorAlert(alerts, error); };
    panel_ = new StatusPanelWindow(*viewModel_, alerts, owner);
}

StatusPanelController::~StatusPanelController()
{
    // Before the model its rows show.
    delete panel_.data();
}

void StatusPanelController::toggle(QWidget* anchor)
{
    if (panel_->isVisible()) {
        panel_->close();
        return;
    }
    viewModel_->refresh();
    panel_->showRelativeTo(anchor);
}

} // namespace vardun

#include "moc_StatusPanelWindow.cpp"
