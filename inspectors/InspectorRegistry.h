#pragma once

// Every inspector class by identifier, filled once on first use. Each
// request makes a new inspector. Primary inspectors fill the detail area for
// a selection of flows; message inspections are the tabs of one message.

#include "inspectors/InspectorContexts.h"
#include "inspectors/InspectorIdentifier.h"
#include "inspectors/MessageInspection.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace vardun {

class AlertPresenter;
class InspectorStates;

struct MessageInspectorClass {
    // The window's alerts are for tabs that show alerts.
    std::function<std::unique_ptr<MessageInspection>(const MessageInspectionContext&, AlertPresenter&)> make;
    // The tab shows the body: it may only be given a message whose body is
    // complete.
    bool requiresBody = false;
};

struct PrimaryInspectorClass {
    // The window's states are for inspectors that keep tab memory.
    std::function<std::unique_ptr<PrimaryInspection>(const PrimaryInspectionContext&, InspectorStates&)> make;
};

// Exactly one of the two is set.
struct InspectorClass {
    std::optional<PrimaryInspectorClass> primary;
    std::optional<MessageInspectorClass> message;
};

template <class T>
InspectorClass messageInspectorClass(bool requiresBody)
{
    return InspectorClass {std::nullopt,
                           MessageInspectorClass {[](const MessageInspectionContext& context, AlertPresenter& alerts) {
                                                      if constexpr (requires { T::make(context, alerts); })
                                                          return std::unique_ptr<MessageInspection>(
                                                              T::make(context, alerts));
                                                      else
                                                          return std::unique_ptr<MessageInspection>(T::make(context));
                                                  },
                                                  requiresBody}};
}

template <class T>
InspectorClass primaryInspectorClass()
{
    return InspectorClass {PrimaryInspectorClass {[](const PrimaryInspectionContext& context, InspectorStates& states) {
                               return std::unique_ptr<PrimaryInspection>(T::make(context, states));
                           }},
                           std::nullopt};
}

// The registry: built on the first call, thread-safe, then read-only.
const QHash<InspectorIdentifier, InspectorClass>& inspectorRegistry();

// The message tab class of the identifier; none for primary inspectors and
// identifiers without a class.
const MessageInspectorClass* messageInspectorClass(const InspectorIdentifier& identifier);
// Whether the identifier's tab needs the complete body (false when unknown).
bool requiresBody(const InspectorIdentifier& identifier);

} // namespace vardun
