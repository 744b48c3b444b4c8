#pragma once

#include <functional>

namespace vardun {

// Whatever holds work a quit would lose (the filter editors, the rules
// window, the composers, the session windows), as the termination
// controller asks it. Main thread only.
class UnsavedWorkOwner {
public:
    virtual ~UnsavedWorkOwner() = default;

    // Whether a quit must ask. May read an editor's page first (a keystroke
    // not yet reported counts), which runs the event loop for a moment.
    virtual bool hasUnsavedWork() const = 0;
    // Brings the work forward and asks about it as its windows' own close
    // does, closing what the user lets go. `reply` is called exactly once,
    // now or later: true when the application may end, false when the user
    // kept something (what was closed stays closed).
    virtual void confirmTermination(std::function<void(bool mayEnd)> reply) = 0;
};

} // namespace vardun
