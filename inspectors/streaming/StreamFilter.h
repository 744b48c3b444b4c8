#pragma once

// What the WebSocket and event-stream filters share: the expression built
// from the filter text and its three options, and the changes of one
// option as a stream of updates.

#include "core/handles/EngineTextMatcher.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vardun {

// None for an empty text. Case-insensitive unless `matchCase`. With
// `useRegex`, the pattern, whole words as \b + pattern + \b (no group: an
// alternation's boundaries bind its first and last alternatives only), and
// none for a pattern that does not compile, or when the engine answers
// neither an expression nor an error; else the text found as it is
// written, of any length, whole words between word boundaries.
std::shared_ptr<const EngineTextMatcher> makeStreamFilterMatcher(const QString& text, bool matchCase, bool matchWord,
                                                                 bool useRegex);

// Calls `changed` for each value of `values` that differs from the one
// before; the current value (the first) only when `keepFirst`.
template <class T>
AnyCancellable sinkFieldChanges(const Publisher<T>& values, bool keepFirst, std::function<void()> changed)
{
    struct State {
        bool first = true;
        std::optional<T> last;
    };
    auto state = std::make_shared<State>();
    return values.sink([state, keepFirst, changed = std::move(changed)](const T& value) {
        const bool first = std::exchange(state->first, false);
        const bool repeated = state->last && *state->last == value;
        state->last = value;
        if ((first && !keepFirst) || repeated)
            return;
        changed();
    });
}

} // namespace vardun
