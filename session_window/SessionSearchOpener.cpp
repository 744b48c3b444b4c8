#include "session_window/SessionSearchOpener.h"

#include "foundation/widgets/SystemBeep.h"
#include "hosting/InspectorChoice.h"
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

QString SessionSearchOpener::inspectorForScope(FlowSearchScope scope)
{
    // The URL shows in the request line above the request's headers.
    if (scope == FlowSearchScope::url || scope == FlowSearchScope::requestHeader
        || scope == FlowSearchScope::responseHeader)
        return QString::fromLatin1(InspectorIdentifiers::singleHeaders);
    if (scope == FlowSearchScope::requestBody)
        return QString::fromLatin1(InspectorIdentifiers::singleRequest);
    if (scope == FlowSearchScope::responseBody)
        return QString::fromLatin1(InspectorIdentifiers::singleResponse);
    if (scope == FlowSearchScope::webSocket)
        return QString::fromLatin1(InspectorIdentifiers::websocket);
    return {};
}

void SessionSearchOpener::revealSessionSearchFlow(const SessionSearchSelection& selection,
                                                  SessionSearchActivationDestination destination, QObject* sender)
{
    const QUuid& flowID = selection.flowID;
    if (destination == SessionSearchActivationDestination::session) {
        controller_.showWindow(sender);
        controller_.dispatcher().selectFlow(flowID);
        // A match opens on the inspector holding it, whatever the window
        // last showed; a whole flow keeps the window's choice.
        if (selection.scope) {
            if (const QString inspector = inspectorForScope(*selection.scope); !inspector.isEmpty())
                controller_.revealInspector(inspector, *selection.scope == FlowSearchScope::requestBody
                                                           || *selection.scope == FlowSearchScope::responseBody);
        }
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
