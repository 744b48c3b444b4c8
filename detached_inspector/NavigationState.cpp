#include "detached_inspector/NavigationState.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/ResourceType.h"

namespace vardun {

int NavigationState::update(const Flow& flow)
{
    items_ = {InspectorIdentifier::singleHeaders(), InspectorIdentifier::singleRequest(),
              InspectorIdentifier::singleResponse(), InspectorIdentifier::combinedMessages()};
    if (flow.request() && flow.request()->isWebSocketHandshake())
        items_.append(InspectorIdentifier::websocket());
    if (flow.response() && flow.response()->effectiveResourceType() == ResourceType::eventStream)
        items_.append(InspectorIdentifier::sse());
    int index = selectedInspector_ ? static_cast<int>(items_.indexOf(*selectedInspector_)) : -1;
    if (index < 0)
        index = items_.isEmpty() ? -1 : 0;
    select(index);
    return index;
}

void NavigationState::select(int index)
{
    if (index >= 0 && index < items_.size())
        selectedInspector_ = items_[index];
    else
        selectedInspector_.reset();
}

std::pair<int, bool> NavigationState::select(const InspectorIdentifier& identifier)
{
    const auto index = static_cast<int>(items_.indexOf(identifier));
    if (index < 0)
        return {0, false};
    selectedInspector_ = items_[index];
    return {index, true};
}

} // namespace vardun
