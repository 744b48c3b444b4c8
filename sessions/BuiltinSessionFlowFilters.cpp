#include "sessions/BuiltinSessionFlowFilters.h"

#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"

namespace vardun {

namespace {

SessionFilterEvaluation answer(bool matches)
{
    return matches ? SessionFilterEvaluation::match() : SessionFilterEvaluation::noMatch();
}

// The request URL, when the flow has one.
const RequestURL* requestURL(const Flow& flow)
{
    const auto& request = flow.request();
    return request ? request->url().get() : nullptr;
}

template <class Part>
SessionFilterEvaluation evaluateHost(const Flow& flow, const std::optional<HostBelonging>& belonging,
                                     const QString& wanted, Part part)
{
    if (belonging && !belonging->isMatch(flow))
        return SessionFilterEvaluation::noMatch();
    const RequestURL* url = requestURL(flow);
    if (!url)
        return SessionFilterEvaluation::noMatch();
    const std::optional<QString> text = part(*url);
    return answer(text && *text == wanted);
}

} // namespace

SessionFilterEvaluation StarredFlow::evaluate(const Flow& flow) const
{
    return answer(flow.isStarred());
}

SessionFilterEvaluation BySystemProcess::evaluate(const Flow& flow) const
{
    const auto& application = flow.application();
    return answer(application && application->isSystemProcess());
}

SessionFilterEvaluation BySimulatorSystemProcess::evaluate(const Flow& flow) const
{
    const auto& application = flow.application();
    return answer(application && application->isSimulatorSystemProcess());
}

SessionFilterEvaluation ByApplication::evaluate(const Flow& flow) const
{
    const auto& application = flow.application();
    return answer(application && *application == application_);
}

SessionFilterEvaluation ByClient::evaluate(const Flow& flow) const
{
    return answer(flow.clientIP() == client_);
}

bool HostBelonging::isMatch(const Flow& flow) const
{
    if (const auto* application = applicationValue()) {
        const auto& flowApplication = flow.application();
        return flowApplication && *flowApplication == *application;
    }
    if (const auto* client = clientValue())
        return flow.clientIP() == *client;
    if (isStarred())
        return flow.isStarred();
    const auto& flowApplication = flow.application();
    return flowApplication && flowApplication->isSystemProcess();
}

SessionFilterEvaluation ByRootHost::evaluate(const Flow& flow) const
{
    return evaluateHost(flow, belonging_, rootHost_, [](const RequestURL& url) { return url.rootHost(); });
}

SessionFilterEvaluation ByHost::evaluate(const Flow& flow) const
{
    return evaluateHost(flow, belonging_, host_, [](const RequestURL& url) { return url.hostPort(); });
}

} // namespace vardun
