#include "inspectors/InspectorRegistry.h"

#include "inspectors/CombinedInspectors.h"
#include "inspectors/CookiesInspectors.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/MessageHeadersInspector.h"
#include "inspectors/MessageHexInspector.h"
#include "inspectors/MessageSeparator.h"
#include "inspectors/MessageTextInspector.h"
#include "inspectors/MultiFlowOverviewInspector.h"
#include "inspectors/MultipartInspector.h"
#include "inspectors/streaming/SSEInspector.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/RequestResponseInspectors.h"
#include "inspectors/URLEncodedInspector.h"
#include "inspectors/streaming/WebSocketInspector.h"

#include <utility>
#include <vector>

namespace vardun {

namespace {

// Every inspector class there is; one line each. An identifier without a
// line answers none.
std::vector<std::pair<InspectorIdentifier, InspectorClass>> builtInInspectorClasses()
{
    using I = InspectorIdentifier;
    return {
        {I::singleHeaders(), primaryInspectorClass<CombinedHeadersInspector>()},
        {I::singleRequest(), primaryInspectorClass<RequestInspector>()},
        {I::singleResponse(), primaryInspectorClass<ResponseInspector>()},
        {I::combinedMessages(), primaryInspectorClass<CombinedMessagesInspector>()},
        {I::websocket(), primaryInspectorClass<WebSocketInspector>()},
        {I::multiStatistics(), primaryInspectorClass<MultiFlowOverviewInspector>()},
        {I::sse(), primaryInspectorClass<SSEInspector>()},
        {I::messageSeparator(), messageInspectorClass<MessageSeparator>(false)},
        {I::messageHeaders(), messageInspectorClass<MessageHeadersInspector>(false)},
        {I::requestCookies(), messageInspectorClass<RequestCookiesInspector>(false)},
        {I::responseCookies(), messageInspectorClass<ResponseCookiesInspector>(false)},
        {I::urlQuery(), messageInspectorClass<URLQueryInspector>(false)},
        {I::form(), messageInspectorClass<FormInspector>(true)},
        {I::messageText(), messageInspectorClass<MessageTextInspector>(true)},
        {I::messageHex(), messageInspectorClass<MessageHexInspector>(true)},
        {I::messageImage(), messageInspectorClass<ImageInspector>(true)},
        {I::multipart(), messageInspectorClass<MultipartInspector>(true)},
        {I::json(), messageInspectorClass<StructuredInspector>(true)},
    };
}

} // namespace

const QHash<InspectorIdentifier, InspectorClass>& inspectorRegistry()
{
    static const QHash<InspectorIdentifier, InspectorClass> registry = [] {
        QHash<InspectorIdentifier, InspectorClass> classes;
        classes.reserve(18);
        for (auto& [identifier, inspectorClass] : builtInInspectorClasses()) {
            Q_ASSERT(!classes.contains(identifier));
            Q_ASSERT(inspectorClass.primary.has_value() != inspectorClass.message.has_value());
            classes.insert(identifier, std::move(inspectorClass));
        }
        return classes;
    }();
    return registry;
}

const MessageInspectorClass* messageInspectorClass(const InspectorIdentifier& identifier)
{
    const auto& registry = inspectorRegistry();
    auto found = registry.constFind(identifier);
    if (found == registry.cend() || !found->message)
        return nullptr;
    return &*found->message;
}

bool requiresBody(const InspectorIdentifier& identifier)
{
    const MessageInspectorClass* inspectorClass = messageInspectorClass(identifier);
    return inspectorClass && inspectorClass->requiresBody;
}

} // namespace vardun
