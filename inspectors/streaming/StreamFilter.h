#pragma once

// What the WebSocket and event-stream filters share: the expression built
// from the filter text and its three options, and the changes of one
// option as a stream of updates.

#include "core/handles/EngineRegex.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vardun {

// None for an empty text. Literal unless `useRegex`, case-insensitive
// unless `matchCase`, whole words as \b + pattern + \b (no group: an
// alternation's boundaries bind its first and last alternatives only).
// None as well for a pattern that does not compile, or when the engine
// answers neither an expression nor an error.
std::shared_ptr<const EngineRegex> makeStreamFilterRegex(const QString& text, bool matchCase, bool matchWord,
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
