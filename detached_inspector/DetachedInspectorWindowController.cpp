#include "detached_inspector/DetachedInspectorWindowController.h"

#include "core/flows/Flow.h"
#include "detached_inspector/AddressBar.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/TitleBarSeparators.h"
#include "ui_common/WebViewWindows.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

std::map<QUuid, DetachedInspectorWindowController*>& openWindowControllers()
{
    static std::map<QUuid, DetachedInspectorWindowController*> controllers;
    return controllers;
}

const QString emDashSeparator = QStringLiteral(" \u2014 ");

// The pin: "pin" while off, "pin.fill" in the accent while on.
QIcon pinImage(bool pinned, const QPalette& palette)
{
    const std::optional<Image> image = symbolImage(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                                                   QStringLiteral("Keep on Top"));
    if (!image)
        return {};
    return pinned ? tinted(image->icon, interactiveControlAccentColor(palette)) : image->icon;
}

} // namespace

DetachedInspectorWindowController* DetachedInspectorWindowController::show(const WindowServices& services,
                                                                           const std::shared_ptr<Flow>& flow,
                                                                           const QString& sessionTitle, QObject*)
{
    auto& controllers = openWindowControllers();
    DetachedInspectorWindowController* controller = nullptr;
    if (auto found = controllers.find(flow->flowID()); found != controllers.end()) {
        controller = found->second;
    } else {
        controller = new DetachedInspectorWindowController(flow, sessionTitle, services);
        controllers[flow->flowID()] = controller;
    }
    controller->QMainWindow::show();
    controller->raise();
    controller->activateWindow();
    return controller;
}

DetachedInspectorWindowController* DetachedInspectorWindowController::openController(const QUuid& flowID)
{
    const auto& controllers = openWindowControllers();
    const auto found = controllers.find(flowID);
    return found == controllers.end() ? nullptr : found->second;
}

DetachedInspectorWindowController::DetachedInspectorWindowController(std::shared_ptr<Flow> flow, QString sessionTitle,
                                                                     const WindowServices& services)
    : flow_(std::move(flow))
    , sessionTitle_(std::move(sessionTitle))
    , inspectorStates_(services.alerts())
    , pinnedCloseConfirmation_(std::make_unique<WindowCloseConfirmation>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DetachedInspectorWindow"));
    setWindowTitle(QStringLiteral("Request #") + QString::number(flow_->number()) + emDashSeparator + sessionTitle_);
    resize(900, 640);
    // The body's text shows in a code editor.
    prepareForWebViews(*this);
    installApplicationMenuBar(*this, services.makeMenuBar);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QUuid flowID = flow_->flowID();
    addressBar_ = new AddressBar(
        flow_, sessionTitle_,
        [flowID, reveal = services.revealFlow] {
            return reveal && reveal({flowID, false, false, nullptr});
        },
        content);
    layout->addWidget(addressBar_);
    layout->addWidget(new TitlebarSeparator(content));
    tabView_ = new QStackedWidget(content);
    emptyPage_ = new QWidget(tabView_);
    emptyPage_->setObjectName(InspectorIdentifier::noSelection().rawValue());
    tabView_->addWidget(emptyPage_);
    layout->addWidget(tabView_, 1);
    setCentralWidget(content);

    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->toggleViewAction()->setVisible(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    navigationGroup_ = new QActionGroup(this);
    navigationGroup_->setExclusive(true);
    keepOnTopAction_ = new QAction(QStringLiteral("Keep on Top"), this);
    keepOnTopAction_->setObjectName(QStringLiteral("DetachedInspectorKeepOnTop"));
    keepOnTopAction_->setToolTip(QStringLiteral("Keep on Top"));
    keepOnTopAction_->setCheckable(true);
    keepOnTopAction_->setIcon(pinImage(false, palette()));
    connect(keepOnTopAction_, &QAction::triggered, this, &DetachedInspectorWindowController::keepOnTopButtonClicked);

    // All detached windows share one saved frame; the name belongs to one
    // window at a time, the others open where it was saved last.
    if (!setWindowFrameAutosaveName(*this, QString::fromLatin1(frameAutosaveName)))
        restoreWindowFrame(*this, QString::fromLatin1(frameAutosaveName));
    followFlow();
    updateNavigation();
}

DetachedInspectorWindowController::~DetachedInspectorWindowController()
{
    auto& controllers = openWindowControllers();
    if (auto found = controllers.find(flow_->flowID()); found != controllers.end() && found->second == this)
        controllers.erase(found);
    // The inspections own their views: out of the stack before they go.
    for (auto& [identifier, inspection] : inspectors_) {
        QWidget* view = inspection->view();
        tabView_->removeWidget(view);
        view->setParent(nullptr);
        inspection.reset();
    }
}

void DetachedInspectorWindowController::followFlow()
{
    // Each wait fires once and holds the window weakly.
    QPointer<DetachedInspectorWindowController> self(this);
    if (!flow_->response()) {
        responseSubscription_ = flow_->responsePublisher().sink([self](const auto&) {
            if (self)
                self->flowAdvanced();
        });
    }
    if (!flow_->isTransactionCompleted()) {
        transactionCompletionSubscription_ = flow_->transactionCompletionPublisher().sink([self](const auto&) {
            if (!self)
                return;
            self->flowAdvanced();
            if (!self->flow_->isFlowCompleted())
                self->subscribeToFlowCompletion();
        });
    } else if (!flow_->isFlowCompleted()) {
        subscribeToFlowCompletion();
    }
}

void DetachedInspectorWindowController::subscribeToFlowCompletion()
{
    QPointer<DetachedInspectorWindowController> self(this);
    flowCompletionSubscription_ = flow_->flowCompletionPublisher().sink([self](const auto&) {
        if (self)
            self->flowAdvanced();
    });
}

void DetachedInspectorWindowController::flowAdvanced()
{
    addressBar_->refresh();
    updateNavigation();
}

void DetachedInspectorWindowController::updateNavigation()
{
    const int index = navigationState_.update(*flow_);
    for (QAction* action : navigationGroup_->actions()) {
        toolbar_->removeAction(action);
        navigationGroup_->removeAction(action);
        action->deleteLater();
    }
    toolbar_->clear();
    // The inspectors in the middle, the pin at the trailing end.
    const auto addSpacer = [this] {
        auto* spacer = new QWidget(toolbar_);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar_->addWidget(spacer);
    };
    addSpacer();
    const QList<InspectorIdentifier>& items = navigationState_.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* action = new QAction(items[i].representation(), navigationGroup_);
        action->setObjectName(QStringLiteral("DetachedInspectorNavigation.") + items[i].rawValue());
        action->setCheckable(true);
        action->setChecked(i == index);
        connect(action, &QAction::triggered, this, [this, i] {
            navigationState_.select(static_cast<int>(i));
            showContent(navigationState_.selectedInspector());
        });
        toolbar_->addAction(action);
    }
    addSpacer();
    toolbar_->addAction(keepOnTopAction_);
    // The pin shows its picture where the other items show their titles.
    if (auto* pin = qobject_cast<QToolButton*>(toolbar_->widgetForAction(keepOnTopAction_))) {
        pin->setToolButtonStyle(Qt::ToolButtonIconOnly);
        pin->setFixedSize(32, 32);
    }
    showContent(navigationState_.selectedInspector());
}

QList<QAction*> DetachedInspectorWindowController::navigationActions() const
{
    return navigationGroup_->actions();
}

void DetachedInspectorWindowController::showContent(const std::optional<InspectorIdentifier>& identifier)
{
    if (!identifier) {
        tabView_->setCurrentWidget(emptyPage_);
        return;
    }
    auto found = inspectors_.find(identifier->rawValue());
    if (found == inspectors_.end()) {
        std::unique_ptr<PrimaryInspection> inspection = inspectorStates_.makePrimaryInspector(
            *identifier, PrimaryInspectionContext {InspectorLayoutSurface::detachedWindow});
        if (!inspection) {
            // Every offered inspector has a class; show nothing rather than stop.
            tabView_->setCurrentWidget(emptyPage_);
            return;
        }
        QWidget* view = inspection->view();
        view->setObjectName(identifier->rawValue());
        tabView_->addWidget(view);
        inspection->inspect({flow_});
        found = inspectors_.emplace(identifier->rawValue(), std::move(inspection)).first;
    }
    tabView_->setCurrentWidget(found->second->view());
}

std::optional<InspectorIdentifier> DetachedInspectorWindowController::shownInspector() const
{
    QWidget* current = tabView_->currentWidget();
    if (!current || current == emptyPage_)
        return std::nullopt;
    for (const InspectorIdentifier& identifier : InspectorIdentifier::all()) {
        if (identifier.rawValue() == current->objectName())
            return identifier;
    }
    return std::nullopt;
}

void DetachedInspectorWindowController::showInspector(const InspectorIdentifier& identifier, QObject* sender)
{
    const auto [index, found] = navigationState_.select(identifier);
    if (!found) {
        systemBeep();
        return;
    }
    const QList<QAction*> actions = navigationGroup_->actions();
    if (index < actions.size())
        actions[index]->setChecked(true);
    showContent(navigationState_.selectedInspector());
    if (auto* item = qobject_cast<QAction*>(sender); item && item->isCheckable())
        item->setChecked(true);
}

std::optional<InspectorIdentifier> DetachedInspectorWindowController::protocolInspectorIdentifier() const
{
    const auto& items = navigationState_.items();
    if (items.contains(InspectorIdentifier::websocket()))
        return InspectorIdentifier::websocket();
    if (items.contains(InspectorIdentifier::sse()))
        return InspectorIdentifier::sse();
    return std::nullopt;
}

namespace {

const std::pair<const char*, const InspectorIdentifier& (*)()> kInspectorCommands[] = {
    {"showHeadersInspector:", &InspectorIdentifier::singleHeaders},
    {"showRequestInspector:", &InspectorIdentifier::singleRequest},
    {"showResponseInspector:", &InspectorIdentifier::singleResponse},
    {"showCombinedMessagesInspector:", &InspectorIdentifier::combinedMessages},
};

} // namespace

void DetachedInspectorWindowController::showHeadersInspector(QObject* sender)
{
    showInspector(InspectorIdentifier::singleHeaders(), sender);
}

void DetachedInspectorWindowController::showRequestInspector(QObject* sender)
{
    showInspector(InspectorIdentifier::singleRequest(), sender);
}

void DetachedInspectorWindowController::showResponseInspector(QObject* sender)
{
    showInspector(InspectorIdentifier::singleResponse(), sender);
}

void DetachedInspectorWindowController::showCombinedMessagesInspector(QObject* sender)
{
    showInspector(InspectorIdentifier::combinedMessages(), sender);
}

void DetachedInspectorWindowController::showProtocolInspector(QObject* sender)
{
    const auto identifier = protocolInspectorIdentifier();
    if (!identifier) {
        systemBeep();
        return;
    }
    showInspector(*identifier, sender);
}

bool DetachedInspectorWindowController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector.isEmpty())
        return true;
    const auto& selected = navigationState_.selectedInspector();
    for (const auto& [command, identifier] : kInspectorCommands) {
        if (selector != QLatin1String(command))
            continue;
        const bool offered = navigationState_.items().contains(identifier());
        item->setChecked(offered && selected == identifier());
        return offered;
    }
    if (selector == QLatin1String("showProtocolInspector:")) {
        const auto identifier = protocolInspectorIdentifier();
        item->setText(identifier ? identifier->representation() : QStringLiteral("Protocol"));
        item->setChecked(identifier && selected == *identifier);
        return identifier.has_value();
    }
    return true;
}

void DetachedInspectorWindowController::keepOnTopButtonClicked()
{
    applyKeepOnTop(keepOnTopAction_->isChecked());
}

void DetachedInspectorWindowController::applyKeepOnTop(bool pinned)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    if (visible)
        QMainWindow::show();
    keepOnTopAction_->setIcon(pinImage(pinned, palette()));
}

bool DetachedInspectorWindowController::isPinned() const
{
    return keepOnTopAction_->isChecked();
}

void DetachedInspectorWindowController::closeEvent(QCloseEvent* event)
{
    const bool mayClose = pinnedCloseConfirmation_->windowShouldClose(
        *this, [this] { return isPinned(); },
        [](QMessageBox& alert) {
            alert.setText(QStringLiteral("Are you sure you want to close this window?"));
            alert.setInformativeText(QStringLiteral("This inspector window is pinned."));
            alert.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
            alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        },
        [] {});
    if (!mayClose) {
        event->ignore();
        return;
    }
    // Closed: out of the registry at once, so showing the flow again makes
    // a new window.
    auto& controllers = openWindowControllers();
    if (auto found = controllers.find(flow_->flowID()); found != controllers.end() && found->second == this)
        controllers.erase(found);
    QMainWindow::closeEvent(event);
}

} // namespace vardun

#include "moc_DetachedInspectorWindowController.cpp"
