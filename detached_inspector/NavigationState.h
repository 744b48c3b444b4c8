#pragma once

// Which primary inspectors a detached window offers for its flow (Headers,
// Request, Response, Combined, then WebSocket and Event Stream where the
// flow is one) and which one is chosen. The choice stays while it is still
// offered.

#include "inspectors/InspectorIdentifier.h"

#include <QList>

#include <optional>
#include <utility>

namespace vardun {

class Flow;

class NavigationState {
public:
    const QList<InspectorIdentifier>& items() const { return items_; }
    const std::optional<InspectorIdentifier>& selectedInspector() const { return selectedInspector_; }

    // Rebuilds the items for the flow; answers the selected index.
    int update(const Flow& flow);
    // Outside the items clears the selection.
    void select(int index);
    // The index and whether the flow offers it; when it does not, the
    // selection stays.
    std::pair<int, bool> select(const InspectorIdentifier& identifier);

private:
    QList<InspectorIdentifier> items_;
    std::optional<InspectorIdentifier> selectedInspector_;
};

} // namespace vardun
