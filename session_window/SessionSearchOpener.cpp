#include "session_window/SessionSearchOpener.h"

#include "foundation/widgets/SystemBeep.h"
#include "hosting/SessionWindowDispatcher.h"
#include "session_window/SessionWindowController.h"
#include "session_window/SessionWindowServices.h"
#include "sessions/Session.h"

namespace vardun {

SessionSearchOpener::SessionSearchOpener(SessionWindowController& controller, const SessionWindowServices& services)
    : controller_(controller), services_(services)
{
}

SessionSearchOpener::~SessionSearchOpener()
{
    close();
}

QString SessionSearchOpener::searchWindowTitle(const QString& sessionTitle)
{
    return QStringLiteral("Search in \"%1\"").arg(sessionTitle);
}

void SessionSearchOpener::show(QObject* sender)
{
    if (!window_) {
        window_ = std::make_unique<SessionSearchWindowController>(searchWindowTitle(controller_.session()->title()),
                                                                  this, services_.makeMenuBar);
    }
    window_->showWindow(sender);
}

void SessionSearchOpener::setSessionTitle(const QString& sessionTitle)
{
    if (window_)
        window_->setTitle(searchWindowTitle(sessionTitle));
}

void SessionSearchOpener::close()
{
    if (!window_)
        return;
    window_->clearDelegate();
    window_->searchManager().cancel();
    window_->close();
    window_.reset();
}

std::vector<std::shared_ptr<Flow>> SessionSearchOpener::flowsForSessionSearch(bool filteredOnly)
{
    if (!filteredOnly)
        return controller_.session()->snapshotFlows();
    if (auto* list = controller_.dispatcher().flowListHandler())
        return list->displayedFlows();
    return {};
}

void SessionSearchOpener::revealSessionSearchFlow(const QUuid& flowID, SessionSearchActivationDestination destination,
                                                  QObject* sender)
{
    if (destination == SessionSearchActivationDestination::session) {
        controller_.showWindow(sender);
        controller_.dispatcher().selectFlow(flowID);
        return;
    }
    auto flow = controller_.session()->flow(flowID);
    if (!flow || !services_.showDetachedInspector) {
        systemBeep();
        return;
    }
    services_.showDetachedInspector(flow, controller_.session()->title(), sender);
}

} // namespace vardun
