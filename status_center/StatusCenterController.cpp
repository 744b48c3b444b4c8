#include "status_center/StatusCenterController.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/Windows.h"
#include "settings/SettingsBindings.h"
#include "status_center/StatusCenterStyle.h"
#include "status_center/StatusCenterView.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr const char* kWindowTitle = "Get Ready";

} // namespace

StatusCenterController::StatusCenterController(AlertPresenter& alerts, StatusCenterServices services,
                                               StatusCenterActions actions, QObject* parent)
    : QObject(parent)
    , alerts_(alerts)
    , viewModel_(std::make_unique<StatusCenterViewModel>(std::move(services)))
    , actions_(std::move(actions))
{
    // Coming back from the system's settings or a terminal may have changed
    // the helper or the desktop's proxy.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            viewModel_->applicationDidBecomeActive();
    });
}

StatusCenterController::~StatusCenterController()
{
    delete window_.data();
}

void StatusCenterController::buildWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("StatusCenterWindow"));
    window->setWindowTitle(QLatin1String(kWindowTitle));
    window->resize(440, 620);
    window->installEventFilter(this);
    closeWithEscape(*window);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title centred over the cards, the options at the trailing end.
    auto* bar = new QWidget(window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 0);
    title_ = new QLabel(window->windowTitle(), bar);
    title_->setFont(status_center::systemFont(13, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    optionsButton_ = new QToolButton(bar);
    if (auto image = symbolImage(QStringLiteral("ellipsis.circle"), QStringLiteral("Options")))
        optionsButton_->setIcon(image->icon);
    optionsButton_->setIconSize(QSize(18, 18));
    optionsButton_->setAutoRaise(true);
    optionsButton_->setFixedSize(28, 28);
    optionsButton_->setToolTip(QStringLiteral("Options"));
    optionsButton_->setAccessibleName(QStringLiteral("Options"));
    connect(optionsButton_, &QToolButton::clicked, this, &StatusCenterController::showOptions);
    row->addSpacing(28);
    row->addWidget(title_, 1);
    row->addWidget(optionsButton_);
    column->addWidget(bar);

    view_ = new StatusCenterView(*viewModel_, actions_, alerts_, window);
    column->addWidget(view_, 1);
    window_ = window;
}

void StatusCenterController::showWindow()
{
    const bool first = !window_;
    if (first)
        buildWindow();
    // On the screen of the window it is opened from (the active one).
    if (first)
        centerOnScreen(*window_, screenOfOpener(nullptr));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void StatusCenterController::showOptions()
{
    if (!window_ || !optionsButton_)
        return;
    if (optionsPopover_ && optionsPopover_->isVisible()) {
        optionsPopover_->close();
        return;
    }
    auto* popover = new QFrame(window_, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // A press on the button that opened it closes it, and only that.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* launch = new QCheckBox(QStringLiteral("Show Get Ready on launch"), popover);
    launch->setObjectName(QStringLiteral("showGetReadyOnLaunch"));
    bindCheckBox(launch, Keys::showGetReadyOnLaunch());
    layout->addWidget(launch);
    popover->adjustSize();
    // Under the button, its trailing edges lined up.
    const QPoint below = optionsButton_->mapToGlobal(QPoint(optionsButton_->width(), optionsButton_->height()));
    popover->move(below.x() - popover->width(), below.y() + 2);
    if (optionsPopover_)
        optionsPopover_->deleteLater();
    optionsPopover_ = popover;
    popover->show();
}

void StatusCenterController::windowDidBecomeKey()
{
    if (shouldCheckRulesAfterReopening_) {
        shouldCheckRulesAfterReopening_ = false;
        viewModel_->refreshStatuses();
        viewModel_->runRulesDiagnostics();
        return;
    }
    viewModel_->refreshStatuses();
}

void StatusCenterController::windowWillClose()
{
    shouldCheckRulesAfterReopening_ = true;
}

bool StatusCenterController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::WindowActivate)
            windowDidBecomeKey();
        else if (event->type() == QEvent::Close)
            windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vardun

#include "moc_StatusCenterController.cpp"
