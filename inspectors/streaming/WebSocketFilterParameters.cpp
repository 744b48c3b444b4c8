#include "inspectors/streaming/WebSocketFilterParameters.h"

#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/StreamFilter.h"

#include <vector>

namespace vardun {

namespace {

using MatcherSlot = std::shared_ptr<const EngineTextMatcher>;

// The changes of one field as `update`: its current value dropped unless
// `keepFirst`, repeats of the last value dropped.
template <class T>
AnyCancellable subscribeChanges(const Publisher<T>& values, bool keepFirst, WebSocketFilterUpdate update,
                                const std::function<void(WebSocketFilterUpdate)>& send)
{
    return sinkFieldChanges(values, keepFirst, [update, send] { send(update); });
}

} // namespace

WebSocketFilterParameters::WebSocketFilterParameters()
    : hidePingPongFrame(InspectorKeys::webSocketHidePingPongFrame().get())
    , matchCase(InspectorKeys::webSocketFilterMatchCase().get())
    , matchWord(InspectorKeys::webSocketFilterMatchWord().get())
    , useRegularExpression(InspectorKeys::webSocketFilterUseRegex().get())
    , matcher_(std::make_shared<MatcherSlot>())
{
    // A list filters without a subscriber of its own: an expression kept
    // past a change of the text would go on filtering by the old one.
    const std::function<void(WebSocketFilterUpdate)> empty = [slot = matcher_.get()](WebSocketFilterUpdate) {
        slot->reset();
    };
    matcherInvalidation_.insert(subscribeChanges(text.publisher(), false, WebSocketFilterUpdate::text, empty));
    matcherInvalidation_.insert(
        subscribeChanges(matchCase.publisher(), false, WebSocketFilterUpdate::matchingOptions, empty));
    matcherInvalidation_.insert(
        subscribeChanges(matchWord.publisher(), false, WebSocketFilterUpdate::matchingOptions, empty));
    matcherInvalidation_.insert(
        subscribeChanges(useRegularExpression.publisher(), false, WebSocketFilterUpdate::matchingOptions, empty));
}

Publisher<WebSocketFilterUpdate> WebSocketFilterParameters::updatesPublisher() const
{
    // The field publishers keep only their subjects alive, not this object.
    return Publisher<WebSocketFilterUpdate>(
        [directionChanges = direction.publisher(), pingPongChanges = hidePingPongFrame.publisher(),
         textChanges = text.publisher(), caseChanges = matchCase.publisher(), wordChanges = matchWord.publisher(),
         regexChanges = useRegularExpression.publisher(),
         weakSlot = std::weak_ptr<MatcherSlot>(matcher_)](Subscriber<WebSocketFilterUpdate> downstream) {
            auto onValue = std::make_shared<std::function<void(const WebSocketFilterUpdate&)>>(
                std::move(downstream.onValue));
            const std::function<void(WebSocketFilterUpdate)> send = [onValue, weakSlot](WebSocketFilterUpdate u) {
                if (const auto slot = weakSlot.lock())
                    slot->reset();
                if (*onValue)
                    (*onValue)(u);
            };
            auto bag = std::make_shared<CancellableBag>();
            const auto add = [&](const auto& publisher, bool keepFirst, WebSocketFilterUpdate update) {
                bag->insert(subscribeChanges(publisher, keepFirst, update, send));
            };
            add(directionChanges, false, WebSocketFilterUpdate::direction);
            add(pingPongChanges, true, WebSocketFilterUpdate::pingPong);
            add(textChanges, false, WebSocketFilterUpdate::text);
            add(caseChanges, false, WebSocketFilterUpdate::matchingOptions);
            add(wordChanges, false, WebSocketFilterUpdate::matchingOptions);
            add(regexChanges, false, WebSocketFilterUpdate::matchingOptions);
            return AnyCancellable([bag] { bag->cancelAll(); });
        });
}

std::shared_ptr<const EngineTextMatcher> WebSocketFilterParameters::makeMatcher()
{
    const QString pattern = text.get();
    if (pattern.isEmpty())
        return nullptr;
    if (*matcher_)
        return *matcher_;
    // Not a pattern: every message is hidden until the text or an option
    // changes, without a word to the user.
    *matcher_ = makeStreamFilterMatcher(pattern, matchCase.get(), matchWord.get(), useRegularExpression.get());
    return *matcher_;
}

QString directionLabel(std::optional<WebSocketMessageDirection> direction)
{
    if (!direction)
        return QStringLiteral("All");
    return *direction == WebSocketMessageDirection::inbound ? QStringLiteral("Receive") : QStringLiteral("Send");
}

QString WebSocketFilterParameters::debugDescription() const
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[%1] hidePingPong: %2 text: \"%3\", case: %4, word: %5, regex: %6")
        .arg(directionLabel(direction.get()), flag(hidePingPongFrame.get()), text.get(), flag(matchCase.get()),
             flag(matchWord.get()), flag(useRegularExpression.get()));
}

} // namespace vardun
