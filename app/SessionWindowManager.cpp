#include "app/SessionWindowManager.h"

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "app/WindowOrder.h"
#include "core/flows/Flow.h"
#include "foundation/settings_keys/Keys.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowTabGroup.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vardun {

namespace {
// How far a cascaded window sits below and to the right of the one before.
constexpr int kCascadeStep = 22;
// How much of a window must stay on the screen to be moved back.
constexpr int kReachableMargin = 120;
} // namespace

struct SessionWindowManager::Walk {
    std::vector<QPointer<SessionWindowController>> entries;
    size_t next = 0;
    std::function<void(bool)> reply;
};

SessionWindowManager::SessionWindowManager(SessionManager& sessionManager, const SessionWindowServices& services)
    : sessionManager_(sessionManager), services_(services), self_(std::make_shared<SessionWindowManager*>(this))
{
}

SessionWindowManager::~SessionWindowManager()
{
    *self_ = nullptr;
    for (SessionWindowController* controller : windowControllers_) {
        controller->onWindowWillClose = nullptr;
        delete controller;
    }
}

bool SessionWindowManager::isListed(SessionWindowController* controller) const
{
    return controller
           && std::find(windowControllers_.begin(), windowControllers_.end(), controller) != windowControllers_.end();
}

SessionWindowController* SessionWindowManager::controllerForWindow(QWidget* window) const
{
    SessionWindowController* controller = SessionWindowController::forWindow(window);
    return isListed(controller) ? controller : nullptr;
}

SessionWindowController* SessionWindowManager::activeSessionWindowController() const
{
    const auto& active = sessionManager_.activeSession();
    if (!active)
        return nullptr;
    for (SessionWindowController* controller : windowControllers_) {
        if (controller->session() == active)
            return controller;
    }
    return nullptr;
}

bool SessionWindowManager::isActiveSessionWindowShowing() const
{
    SessionWindowController* controller = activeSessionWindowController();
    if (!controller || !controller->window())
        return false;
    QWidget* host = WindowTabGroup::hostOf(controller->window());
    return controller->window()->isVisible() && !host->isMinimized();
}

QWidget* SessionWindowManager::frontmostSessionWindow() const
{
    for (QWidget* window : WindowOrder::shared().orderedWindows()) {
        // A tab group's host stands for the tab it shows.
        if (SessionWindowController* shown = SessionWindowController::shownIn(window); isListed(shown))
            return shown->window();
    }
    return nullptr;
}

QWidget* SessionWindowManager::managedWindow(QWidget* window) const
{
    return controllerForWindow(window) ? window : nullptr;
}

std::pair<QWidget*, bool> SessionWindowManager::placement(QWidget* sourceWindow) const
{
    // From a session window, or a host of tabs, the tab in front there.
    SessionWindowController* shown = SessionWindowController::shownIn(sourceWindow);
    QWidget* target = isListed(shown) ? shown->window() : frontmostSessionWindow();
    if (!target)
        return {nullptr, false};

    bool asTab = false;
    switch (Keys::sessionOpeningBehavior().get()) {
    case SessionOpeningBehavior::newTab:
        asTab = true;
        break;
    case SessionOpeningBehavior::newWindow:
        asTab = false;
        break;
    case SessionOpeningBehavior::automatic:
        switch (userTabbingPreference()) {
        case UserTabbingPreference::always:
            asTab = true;
            break;
        case UserTabbingPreference::manual:
            asTab = false;
            break;
        case UserTabbingPreference::inFullScreen:
            asTab = WindowTabGroup::hostOf(WindowTabGroup::selectedWindowOf(target))->isFullScreen();
            break;
        }
        break;
    }
    return {target, asTab};
}

SessionWindowController* SessionWindowManager::openWindow(const std::shared_ptr<Session>& session, QWidget* target,
                                                          bool asTab, QObject* sender)
{
    auto* controller = new SessionWindowController(session, sessionManager_, services_);
    std::weak_ptr<SessionWindowManager*> manager = self_;
    QPointer<SessionWindowController> weakController = controller;
    controller->onWindowWillClose = [manager, weakController] {
        auto self = manager.lock();
        if (self && *self && weakController)
            (*self)->windowControllerWillClose(weakController);
    };
    windowControllers_.push_back(controller);

    QWidget* window = controller->window();
    if (asTab && target) {
        if (auto* targetController = SessionWindowController::forWindow(target))
            targetController->prepareForAddingTab();
        WindowTabGroup::addTabbedWindow(target, window, services_.makeMenuBar);
        QWidget* host = WindowTabGroup::hostOf(window);
        host->show();
        host->raise();
        host->activateWindow();
    } else if (target) {
        // One cascade step below and to the right of the target, which
        // itself does not move.
        const QWidget* host = WindowTabGroup::hostOf(target);
        QPoint position = host->frameGeometry().topLeft() + QPoint(kCascadeStep, kCascadeStep);
        // Back to the screen's corner once the title bar would go too far
        // down or right to be grabbed.
        if (const QScreen* screen = host->screen()) {
            const QRect available = screen->availableGeometry();
            if (position.x() > available.right() - kReachableMargin
                || position.y() > available.bottom() - kReachableMargin)
                position = available.topLeft();
        }
        window->move(position);
        controller->showWindow(sender);
    } else {
        controller->showWindow(sender);
    }
    if (windowsChanged)
        windowsChanged();
    return controller;
}

void SessionWindowManager::showActiveSessionWindow(QObject* sender)
{
    if (SessionWindowController* controller = activeSessionWindowController()) {
        controller->showWindow(sender);
        return;
    }
    openNewSession(sender);
}

void SessionWindowManager::openNewSessionInTab(QObject* sender)
{
    openNewSession(sender, true);
}

SessionWindowController* SessionWindowManager::openNewSession(QObject* sender, bool asTab)
{
    // The target is the front window before the new one exists.
    QWidget* target = frontmostSessionWindow();
    auto session = sessionManager_.newSession();
    auto* controller = openWindow(session, target, asTab && target != nullptr, sender);
    services_.setRecordingEnabled(true);
    return controller;
}

void SessionWindowManager::windowControllerWillClose(SessionWindowController* controller)
{
    if (!isListed(controller))
        return;
    std::erase(windowControllers_, controller);
    auto session = controller->session();
    controller->onWindowWillClose = nullptr;
    controller->deleteLater();
    sessionManager_.removeSession(session);
    if (windowsChanged)
        windowsChanged();
}

bool SessionWindowManager::revealFlow(const FlowReveal& reveal)
{
    for (SessionWindowController* controller : windowControllers_) {
        std::shared_ptr<Flow> flow;
        if (!reveal.isCallID) {
            flow = controller->session()->flow(reveal.id);
        } else {
            for (const auto& candidate : controller->session()->allFlows()) {
                if (candidate->callID() == reveal.id) {
                    flow = candidate;
                    break;
                }
            }
        }
        if (!flow)
            continue;
        if (reveal.inNewWindow) {
            if (!services_.showDetachedInspector)
                return false;
            services_.showDetachedInspector(flow, controller->session()->title(), reveal.sender);
        } else {
            controller->showWindow(reveal.sender);
            controller->selectFlow(flow->flowID());
        }
        return true;
    }
    return false;
}

bool SessionWindowManager::needsTerminationConfirmation() const
{
    return std::any_of(windowControllers_.begin(), windowControllers_.end(),
                       [](SessionWindowController* controller) { return controller->needsSavingBeforeClosing(); });
}

void SessionWindowManager::confirmTermination(std::function<void(bool)> reply)
{
    auto walk = std::make_shared<Walk>();
    walk->reply = std::move(reply);
    const auto& active = sessionManager_.activeSession();
    std::vector<SessionWindowController*> unsaved;
    for (SessionWindowController* controller : windowControllers_) {
        if (controller->needsSavingBeforeClosing())
            unsaved.push_back(controller);
    }
    std::stable_partition(unsaved.begin(), unsaved.end(), [&](SessionWindowController* controller) {
        return active && controller->session() == active;
    });
    for (SessionWindowController* controller : unsaved)
        walk->entries.emplace_back(controller);
    continueWalk(walk);
}

void SessionWindowManager::continueWalk(const std::shared_ptr<Walk>& walk)
{
    while (walk->next < walk->entries.size()) {
        SessionWindowController* controller = walk->entries[walk->next++];
        // Closed meanwhile, saved meanwhile, or the question switched off.
        if (!isListed(controller) || !controller->needsSavingBeforeClosing())
            continue;
        controller->showWindow(nullptr);
        std::weak_ptr<SessionWindowManager*> manager = self_;
        QPointer<SessionWindowController> weakController = controller;
        controller->requestSaveBeforeClosing([manager, weakController, walk](bool mayClose) {
            auto self = manager.lock();
            if (!self || !*self) {
                walk->reply(false);
                return;
            }
            if (!mayClose) {
                walk->reply(false);
                return;
            }
            if (weakController)
                weakController->closeAfterUserApprovedTermination();
            (*self)->continueWalk(walk);
        });
        return;
    }
    walk->reply(true);
}

} // namespace vardun
