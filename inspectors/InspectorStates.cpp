#include "inspectors/InspectorStates.h"

namespace vardun {

std::optional<InspectorIdentifier> MessageInspectorSelectionState::inspectorForResourceType(
    std::optional<ResourceType> resourceType) const
{
    if (!resourceType)
        return inspectorForUnknownResourceType_;
    auto found = inspectorByResourceType_.find(*resourceType);
    if (found == inspectorByResourceType_.end())
        return std::nullopt;
    return found->second;
}

std::optional<InspectorIdentifier> MessageInspectorSelectionState::preferredInspector(
    std::optional<ResourceType> resourceType, const QList<NavigationItem>& items) const
{
    for (const InspectorIdentifier& identifier : userPreferredInspectors_) {
        if (isOffered(identifier, items))
            return identifier;
    }
    std::optional<InspectorIdentifier> remembered = inspectorForResourceType(resourceType);
    if (remembered && isOffered(*remembered, items))
        return remembered;
    return std::nullopt;
}

void MessageInspectorSelectionState::rememberInspector(const std::optional<InspectorIdentifier>& identifier,
                                                       std::optional<ResourceType> resourceType)
{
    if (identifier) {
        userPreferredInspectors_.removeAll(*identifier);
        userPreferredInspectors_.prepend(*identifier);
    }
    if (!resourceType) {
        inspectorForUnknownResourceType_ = identifier;
        return;
    }
    if (identifier)
        inspectorByResourceType_.insert_or_assign(*resourceType, *identifier);
    else
        inspectorByResourceType_.erase(*resourceType);
}

std::unique_ptr<PrimaryInspection> InspectorStates::makePrimaryInspector(const InspectorIdentifier& identifier,
                                                                         const PrimaryInspectionContext& context)
{
    const auto& registry = inspectorRegistry();
    auto found = registry.constFind(identifier);
    if (found == registry.cend() || !found->primary)
        return nullptr;
    return found->primary->make(context, *this);
}

std::unique_ptr<MessageInspection> InspectorStates::makeMessageInspector(const InspectorIdentifier& identifier,
                                                                         const MessageInspectionContext& context) const
{
    const MessageInspectorClass* inspectorClass = messageInspectorClass(identifier);
    return inspectorClass ? inspectorClass->make(context, alerts_) : nullptr;
}

std::unique_ptr<PrimaryInspection> InspectorStates::makePrimaryInspector(const QString& inspectorIdentifier,
                                                                         InspectorLayoutSurface layoutSurface)
{
    return makePrimaryInspector(InspectorIdentifier(inspectorIdentifier), PrimaryInspectionContext {layoutSurface});
}

} // namespace vardun
