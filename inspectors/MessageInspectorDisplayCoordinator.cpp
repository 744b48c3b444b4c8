#include "inspectors/MessageInspectorDisplayCoordinator.h"

#include "inspectors/InspectorStates.h"

namespace vardun {

InspectorIdentifier MessageInspectorDisplayCoordinator::initialInspector(const QList<NavigationItem>& items,
                                                                         std::optional<ResourceType> resourceType) const
{
    if (std::optional<InspectorIdentifier> preferred = inspectorSelection_.preferredInspector(resourceType, items))
        return *preferred;
    Q_ASSERT(!items.isEmpty());
    if (items.isEmpty())
        return InspectorIdentifier::messageHeaders();
    return inspectorIdentifier(items.first()).value_or(InspectorIdentifier::messageHeaders());
}

std::optional<MessageInspectorDisplayCoordinator::Answer> MessageInspectorDisplayCoordinator::operations(
    const MessageInspectorDisplayEvent& event, const QList<NavigationItem>& items,
    std::optional<ResourceType> resourceType)
{
    using Kind = MessageInspectorDisplayEvent::Kind;
    using Operation = MessageInspectorDisplayOperation;
    const auto offeredSelection = [&]() -> std::optional<InspectorIdentifier> {
        if (selectedInspector && isOffered(*selectedInspector, items))
            return selectedInspector;
        return std::nullopt;
    };

    Answer answer;
    switch (event.kind) {
    case Kind::resourceTypeChanged: {
        const InspectorIdentifier selected = event.inspector && isOffered(*event.inspector, items)
                                                 ? *event.inspector
                                                 : initialInspector(items, resourceType);
        answer.inspectorsToReset = std::exchange(activeInspectors, {});
        selectedInspector = selected;
        answer.operations = {Operation::setNavigationItems(items, selected),
                             Operation::displayInspector(selected, false)};
        return answer;
    }
    case Kind::userSelected: {
        Q_ASSERT(event.inspector);
        if (!event.inspector)
            return std::nullopt;
        selectedInspector = *event.inspector;
        answer.operations = {Operation::displayInspector(*event.inspector, false)};
        return answer;
    }
    case Kind::messageChanged: {
        const InspectorIdentifier selected = initialInspector(items, resourceType);
        selectedInspector = selected;
        answer.operations = {Operation::setNavigationItems(items, selected),
                             Operation::displayInspector(selected, false)};
        return answer;
    }
    case Kind::messageBecameAvailable: {
        const InspectorIdentifier selected = offeredSelection().value_or(initialInspector(items, resourceType));
        selectedInspector = selected;
        answer.operations = {Operation::setNavigationItems(items, selected),
                             Operation::displayInspector(selected, true)};
        return answer;
    }
    case Kind::bodyBecameAvailable: {
        const std::optional<InspectorIdentifier> selected = offeredSelection();
        if (!selected)
            return std::nullopt;
        answer.operations = {Operation::setNavigationItems(items, *selected),
                             Operation::displayInspector(*selected, true)};
        return answer;
    }
    }
    return std::nullopt;
}

} // namespace vardun
