#pragma once

// Which inspector a selection of flows gets, and the per-window memory of
// the user's inspector choices. Inspectors are named by text identifiers
// ("SingleHeadersInspector", ...): two are the same when their texts are.

#include "ui_common/NavigationControlBar.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;

namespace InspectorIdentifiers {
inline constexpr const char* noSelection = "NoSelectionInspector";
inline constexpr const char* singleHeaders = "SingleHeadersInspector";
inline constexpr const char* singleRequest = "SingleRequestInspector";
inline constexpr const char* singleResponse = "SingleResponseInspector";
inline constexpr const char* combinedMessages = "CombinedMessagesInspector";
inline constexpr const char* websocket = "WebSocketInspector";
inline constexpr const char* sse = "SSEInspector";
inline constexpr const char* multiStatistics = "MultiStatisticsInspector";
} // namespace InspectorIdentifiers

// The inspector's label ("Headers", "Event Stream", ...); empty for the
// no-selection placeholder and for unknown identifiers.
QString inspectorRepresentation(const QString& inspectorIdentifier);

// A segment for the inspector: its text identifier, its label
// as title.
NavigationItem inspectorNavigationItem(const QString& inspectorIdentifier);

// Whether one of the items carries the inspector (that text identifier);
// items with identifiers of another type are skipped.
bool itemsOfferInspector(const QList<NavigationItem>& items, const QString& inspectorIdentifier);

// The kinds of single flows that get different segments.
enum class SingleFlowNavigationCategory { regular, webSocket, eventStream };

// WebSocket upgrade first, then an event-stream response already received.
SingleFlowNavigationCategory singleFlowNavigationCategory(const Flow& flow);

// Headers, Request, Response, Combined, then WebSocket for an upgrade and
// Event Stream for an event-stream response (both, WebSocket first).
QList<NavigationItem> singleFlowNavigationItems(const Flow& flow);
// Nothing for no flow, the one for one, Statistics for several.
QList<NavigationItem> navigationItems(const std::vector<std::shared_ptr<Flow>>& flows);

// The inspector choices made for single flows while the window lives.
class SingleFlowInspectorSelectionState {
public:
    // The most recent choice the items offer, else the last choice for the
    // category when the items offer it, else none.
    std::optional<QString> preferredInspector(SingleFlowNavigationCategory category,
                                              const QList<NavigationItem>& items) const;
    // A chosen inspector moves to the front of the recent choices (once);
    // none forgets the category's choice only.
    void recordSelection(const std::optional<QString>& inspectorIdentifier, SingleFlowNavigationCategory category);

    // Most recent first, each at most once.
    const QList<QString>& userPreferredInspectors() const { return userPreferredInspectors_; }
    std::optional<QString> inspectorForCategory(SingleFlowNavigationCategory category) const;

private:
    QList<QString> userPreferredInspectors_;
    QHash<int, QString> inspectorByCategory_;
};

// The inspector a selection opens in: the no-selection placeholder for no
// flow, Statistics for several, and for one the remembered choice it offers,
// else Headers.
QString chooseInspector(const std::vector<std::shared_ptr<Flow>>& flows,
                        const SingleFlowInspectorSelectionState& state);

} // namespace vardun
