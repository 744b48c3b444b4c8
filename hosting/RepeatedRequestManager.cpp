#include "hosting/RepeatedRequestManager.h"

#include "foundation/alerts/ErrorDescription.h"
#include "core/services/HTTPCall.h"
#include "platform/Logger.h"
#include "hosting/SessionWindowDefinitions.h"

namespace vardun {

RepeatedRequestManager::RepeatedRequestManager() : self_(std::make_shared<RepeatedRequestManager*>(this)) {}

RepeatedRequestManager::~RepeatedRequestManager()
{
    *self_ = nullptr;
    for (const auto& call : std::exchange(calls_, {}))
        call->cancel();
}

bool RepeatedRequestManager::repeatRequest(const Request& request, bool followsRedirects)
{
    const std::shared_ptr<HTTPCall> call = HTTPCall::make(request);
    call->followRedirects(followsRedirects);
    std::weak_ptr<RepeatedRequestManager*> manager = self_;
    std::weak_ptr<HTTPCall> weakCall = call;
    try {
        call->send([manager, weakCall](const HTTPCallResult& result) {
            const auto sent = weakCall.lock();
            if (!sent || !sent->callID())
                return;
            if (auto self = manager.lock(); self && *self)
                (*self)->calls_.remove(*sent->callID());
            if (result.isSuccess())
                sessionWindowLog().debug(
                    QStringLiteral("Repeated request completed with status code %1.").arg(*result.statusCode()));
            else
                sessionWindowLog().error(QStringLiteral("Repeated request failed: %1").arg(result.errorDescription()));
        });
    } catch (...) {
        sessionWindowLog().error(
            QStringLiteral("Unable to repeat request: %1").arg(errorDescription(std::current_exception())));
        return false;
    }
    if (!call->callID()) {
        sessionWindowLog().error("Unable to repeat request because HTTPCall did not return a call ID.");
        return false;
    }
    calls_.insert(*call->callID(), call);
    return true;
}

void RepeatedRequestManager::cancelCalls(const QList<QUuid>& callIDs)
{
    for (const QUuid& callID : callIDs) {
        if (const std::shared_ptr<HTTPCall> call = calls_.take(callID))
            call->cancel();
    }
}

} // namespace vardun
