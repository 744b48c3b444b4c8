#pragma once

// What the user filters a WebSocket message list by: the direction, the
// hiding of ping and pong frames, a text and its three matching options.
// One object per list, shared by the list, its controller and the filter
// bar. The four switches start from their settings (read once, never
// written here); direction and text start afresh for every list.
// Main thread only.

#include "core/handles/EngineTextMatcher.h"
#include "core/flows/WebSocketMessage.h"
#include "foundation/utils/PostPublished.h"
#include "foundation/utils/Publisher.h"

#include <QString>

#include <memory>
#include <optional>

namespace vardun {

// What changed, in this order.
enum class WebSocketFilterUpdate { direction, pingPong, text, matchingOptions };

class WebSocketFilterParameters {
public:
    // Reads webSocketHidePingPongFrame, webSocketFilterMatchCase,
    // webSocketFilterMatchWord and webSocketFilterUseRegex.
    WebSocketFilterParameters();
    WebSocketFilterParameters(const WebSocketFilterParameters&) = delete;
    WebSocketFilterParameters& operator=(const WebSocketFilterParameters&) = delete;

    // None: both directions pass.
    PostPublished<std::optional<WebSocketMessageDirection>> direction;
    PostPublished<bool> hidePingPongFrame;
    PostPublished<QString> text;
    PostPublished<bool> matchCase;
    PostPublished<bool> matchWord;
    PostPublished<bool> useRegularExpression;

    // What makeMatcher() cached; emptied at every change of the text or an
    // option, whether or not anyone follows the updates.
    const std::shared_ptr<const EngineTextMatcher>& matcher() const { return *matcher_; }

    // One element per change of a field to a new value, after it is stored
    // and the cached expression is emptied. A new subscriber gets one
    // `pingPong` at once (the current state of the switch) and nothing for
    // the other fields until they change. Holds the parameters weakly.
    Publisher<WebSocketFilterUpdate> updatesPublisher() const;

    // What the text and options find (makeStreamFilterMatcher()), made
    // once and cached; none for an empty text or a pattern the engine
    // refuses (tried again at the next call).
    std::shared_ptr<const EngineTextMatcher> makeMatcher();

    // "[All] hidePingPong: false text: \"x\", case: false, word: false, regex: false"
    QString debugDescription() const;

private:
    // Shared with the update streams, which empty it (held weakly there).
    std::shared_ptr<std::shared_ptr<const EngineTextMatcher>> matcher_;
    CancellableBag matcherInvalidation_;
};

// "All", "Receive" (inbound), "Send" (outbound).
QString directionLabel(std::optional<WebSocketMessageDirection> direction);

} // namespace vardun
