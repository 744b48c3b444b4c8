#include "inspectors/RequestResponseInspectors.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageTabType.h"

#include <utility>

namespace vardun {

namespace {

using I = InspectorIdentifier;

struct TabBaseName {
    const InspectorIdentifier& identifier;
    const char* baseName;
};

MessageInspectionContext tabContext(const MessageInspector& inspector, std::initializer_list<TabBaseName> tabs,
                                    const InspectorIdentifier& identifier, const char* failure)
{
    for (const TabBaseName& tab : tabs) {
        if (tab.identifier.rawValue() == identifier.rawValue()) {
            const QString baseName = QString::fromLatin1(tab.baseName);
            return MessageInspectionContext {baseName, baseName, inspector.topLevelContext().layoutSurface,
                                             inspector.messageLayoutMode()};
        }
    }
    qFatal("%s%s", failure, qPrintable(identifier.debugDescription()));
}

} // namespace

// MARK: - Request

std::unique_ptr<RequestInspector> RequestInspector::make(const PrimaryInspectionContext& context,
                                                         InspectorStates& states)
{
    return std::make_unique<RequestInspector>(context, states, MessageInspectorLayoutMode::standalone);
}

QList<NavigationItem> RequestInspector::defaultNavigationItems() const
{
    return vardun::navigationItems(
        {I::messageHeaders(), I::urlQuery(), I::messageSeparator(), I::messageText(), I::messageHex()});
}

QList<NavigationItem> RequestInspector::navigationItems(const Message& message) const
{
    QList<NavigationItem> tabs = vardun::navigationItems({I::messageHeaders(), I::urlQuery()});
    if (!message.cookies().empty())
        tabs.append(navigationItem(I::requestCookies()));
    tabs.append(navigationItem(I::messageSeparator()));
    if (looksLikeJSON(message)) {
        tabs.append(navigationItem(I::json()));
    } else if (const std::optional<ResourceType> type = message.effectiveResourceType()) {
        if (*type == ResourceType::multipart)
            tabs.append(navigationItem(I::multipart()));
        else if (*type == ResourceType::json)
            tabs.append(navigationItem(I::json()));
        else if (*type == ResourceType::form)
            tabs.append(navigationItem(I::form()));
    }
    tabs.append(navigationItem(I::messageText()));
    tabs.append(navigationItem(I::messageHex()));
    return tabs;
}

MessageInspectorSelectionState& RequestInspector::inspectorSelection() const
{
    return inspectorStates().requestInspectorSelection;
}

QList<ResourceType> RequestInspector::viewAsResourceTypes(const Message&) const
{
    return {ResourceType::form, ResourceType::multipart, ResourceType::plaintext, ResourceType::json,
            ResourceType::xml};
}

InspectorIdentifier RequestInspector::preferredInspector(ResourceType resourceType) const
{
    switch (resourceType) {
    case ResourceType::form:
        return I::form();
    case ResourceType::json:
        return I::json();
    case ResourceType::multipart:
        return I::multipart();
    default:
        return I::messageText();
    }
}

MessageInspectionContext RequestInspector::inspectionContext(const InspectorIdentifier& identifier) const
{
    return tabContext(*this,
                      {{I::messageSeparator(), "Request.Separator"},
                       {I::messageHeaders(), "Request.Headers"},
                       {I::requestCookies(), "Request.Cookies"},
                       {I::urlQuery(), "Request.Query"},
                       {I::form(), "Request.Form"},
                       {I::multipart(), "Request.Multipart"},
                       {I::json(), "Request.JSON"},
                       {I::messageText(), "Request.Text"},
                       {I::messageHex(), "Request.Hex"}},
                      identifier, "Unsupported request inspector identifier: ");
}

std::shared_ptr<Message> RequestInspector::message(const Flow& flow) const
{
    return flow.request();
}

// MARK: - Response

std::unique_ptr<ResponseInspector> ResponseInspector::make(const PrimaryInspectionContext& context,
                                                           InspectorStates& states)
{
    return std::make_unique<ResponseInspector>(context, states, MessageInspectorLayoutMode::standalone);
}

QList<NavigationItem> ResponseInspector::defaultNavigationItems() const
{
    return vardun::navigationItems({I::messageHeaders(), I::messageSeparator(), I::messageText(), I::messageHex()});
}

QList<NavigationItem> ResponseInspector::navigationItems(const Message& message) const
{
    QList<NavigationItem> tabs = vardun::navigationItems({I::messageHeaders()});
    if (!message.cookies().empty())
        tabs.append(navigationItem(I::responseCookies()));
    tabs.append(navigationItem(I::messageSeparator()));
    const std::optional<ResourceType> type = message.effectiveResourceType();
    if (looksLikeJSON(message) || type == ResourceType::json)
        tabs.append(navigationItem(I::json()));
    else if (type == ResourceType::image)
        tabs.append(navigationItem(I::messageImage()));
    tabs.append(navigationItem(I::messageText()));
    tabs.append(navigationItem(I::messageHex()));
    return tabs;
}

MessageInspectorSelectionState& ResponseInspector::inspectorSelection() const
{
    return inspectorStates().responseInspectorSelection;
}

QList<ResourceType> ResponseInspector::viewAsResourceTypes(const Message&) const
{
    return {ResourceType::plaintext, ResourceType::json, ResourceType::xml,
            ResourceType::image,     ResourceType::html, ResourceType::javaScript};
}

InspectorIdentifier ResponseInspector::preferredInspector(ResourceType resourceType) const
{
    switch (resourceType) {
    case ResourceType::image:
        return I::messageImage();
    case ResourceType::json:
        return I::json();
    default:
        return I::messageText();
    }
}

MessageInspectionContext ResponseInspector::inspectionContext(const InspectorIdentifier& identifier) const
{
    return tabContext(*this,
                      {{I::messageSeparator(), "Response.Separator"},
                       {I::messageHeaders(), "Response.Headers"},
                       {I::responseCookies(), "Response.Cookies"},
                       {I::json(), "Response.JSON"},
                       {I::messageImage(), "Response.Image"},
                       {I::messageText(), "Response.Text"},
                       {I::messageHex(), "Response.Hex"}},
                      identifier, "Unsupported response inspector identifier: ");
}

std::shared_ptr<Message> ResponseInspector::message(const Flow& flow) const
{
    return flow.response();
}

std::optional<Publisher<std::shared_ptr<Message>>> ResponseInspector::messagePublisher(const Flow& flow) const
{
    return flow.responsePublisher().map(
        [](const std::shared_ptr<Response>& response) { return std::static_pointer_cast<Message>(response); });
}

} // namespace vardun

#include "moc_RequestResponseInspectors.cpp"
