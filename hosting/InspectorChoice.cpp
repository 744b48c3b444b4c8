#include "hosting/InspectorChoice.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/ResourceType.h"

#include <algorithm>

namespace vardun {

namespace {

struct InspectorLabel {
    const char* identifier;
    const char* representation;
};

constexpr InspectorLabel kInspectorLabels[] = {
    {InspectorIdentifiers::singleHeaders, "Headers"},      {InspectorIdentifiers::singleRequest, "Request"},
    {InspectorIdentifiers::singleResponse, "Response"},    {InspectorIdentifiers::combinedMessages, "Combined"},
    {InspectorIdentifiers::websocket, "WebSocket"},        {InspectorIdentifiers::sse, "Event Stream"},
    {InspectorIdentifiers::multiStatistics, "Statistics"},
};

bool hasEventStreamResponse(const Flow& flow)
{
    const auto& response = flow.response();
    return response && response->textResourceType() == ResourceType::eventStream;
}

} // namespace

QString inspectorRepresentation(const QString& inspectorIdentifier)
{
    for (const InspectorLabel& label : kInspectorLabels) {
        if (inspectorIdentifier == QLatin1String(label.identifier))
            return QString::fromUtf8(label.representation);
    }
    return {};
}

NavigationItem inspectorNavigationItem(const QString& inspectorIdentifier)
{
    return NavigationItem(QVariant(inspectorIdentifier), inspectorRepresentation(inspectorIdentifier));
}

bool itemsOfferInspector(const QList<NavigationItem>& items, const QString& inspectorIdentifier)
{
    return std::any_of(items.begin(), items.end(), [&](const NavigationItem& item) {
        return item.identifier().typeId() == QMetaType::QString && item.identifier().toString() == inspectorIdentifier;
    });
}

SingleFlowNavigationCategory singleFlowNavigationCategory(const Flow& flow)
{
    if (flow.request() && flow.request()->isWebSocketHandshake())
        return SingleFlowNavigationCategory::webSocket;
    if (hasEventStreamResponse(flow))
        return SingleFlowNavigationCategory::eventStream;
    return SingleFlowNavigationCategory::regular;
}

QList<NavigationItem> singleFlowNavigationItems(const Flow& flow)
{
    QList<NavigationItem> items {
        inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::singleHeaders)),
        inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::singleRequest)),
        inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::singleResponse)),
        inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::combinedMessages)),
    };
    if (flow.request() && flow.request()->isWebSocketHandshake())
        items.append(inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::websocket)));
    if (hasEventStreamResponse(flow))
        items.append(inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::sse)));
    return items;
}

QList<NavigationItem> navigationItems(const std::vector<std::shared_ptr<Flow>>& flows)
{
    if (flows.empty())
        return {};
    if (flows.size() == 1)
        return singleFlowNavigationItems(*flows.front());
    return {inspectorNavigationItem(QString::fromLatin1(InspectorIdentifiers::multiStatistics))};
}

std::optional<QString> SingleFlowInspectorSelectionState::preferredInspector(SingleFlowNavigationCategory category,
                                                                             const QList<NavigationItem>& items) const
{
    for (const QString& identifier : userPreferredInspectors_) {
        if (itemsOfferInspector(items, identifier))
            return identifier;
    }
    const std::optional<QString> forCategory = inspectorForCategory(category);
    if (forCategory && itemsOfferInspector(items, *forCategory))
        return forCategory;
    return std::nullopt;
}

void SingleFlowInspectorSelectionState::recordSelection(const std::optional<QString>& inspectorIdentifier,
                                                        SingleFlowNavigationCategory category)
{
    if (inspectorIdentifier) {
        userPreferredInspectors_.removeAll(*inspectorIdentifier);
        userPreferredInspectors_.prepend(*inspectorIdentifier);
        inspectorByCategory_.insert(static_cast<int>(category), *inspectorIdentifier);
    } else {
        inspectorByCategory_.remove(static_cast<int>(category));
    }
}

std::optional<QString> SingleFlowInspectorSelectionState::inspectorForCategory(
    SingleFlowNavigationCategory category) const
{
    const auto found = inspectorByCategory_.constFind(static_cast<int>(category));
    if (found == inspectorByCategory_.constEnd())
        return std::nullopt;
    return *found;
}

QString chooseInspector(const std::vector<std::shared_ptr<Flow>>& flows, const SingleFlowInspectorSelectionState& state)
{
    if (flows.empty())
        return QString::fromLatin1(InspectorIdentifiers::noSelection);
    if (flows.size() > 1)
        return QString::fromLatin1(InspectorIdentifiers::multiStatistics);
    const Flow& flow = *flows.front();
    return state.preferredInspector(singleFlowNavigationCategory(flow), singleFlowNavigationItems(flow))
        .value_or(QString::fromLatin1(InspectorIdentifiers::singleHeaders));
}

} // namespace vardun
