#pragma once

#include "app/UnsavedWorkOwner.h"

#include <functional>
#include <memory>

namespace vardun {

// How a request to end the application is answered: the Quit command, the
// tray's Quit, the last window closing, preflight giving up, a logout. One
// walk over the owners of unsaved work, in a fixed order, one question at
// a time: the filter editors, the rules window, the composers, the session
// windows. A cancel ends the walk and the application stays (what was
// closed stays closed); a second request while one is asking is refused.
// Main thread only.
class TerminationController {
public:
    enum class Reply { now, cancel, later };

    // Asked in this order; one not given is skipped.
    struct Owners {
        std::unique_ptr<UnsavedWorkOwner> filterEditors;
        std::unique_ptr<UnsavedWorkOwner> rulesWindow;
        std::unique_ptr<UnsavedWorkOwner> composers;
        std::unique_ptr<UnsavedWorkOwner> sessions;
    };

    // `cleanUp` runs once as the application ends, whichever way; `quit`
    // ends the event loop after a granted request.
    TerminationController(Owners owners, std::function<void()> cleanUp, std::function<void()> quit);
    ~TerminationController();
    TerminationController(const TerminationController&) = delete;
    TerminationController& operator=(const TerminationController&) = delete;

    // Asks as needed and quits when granted.
    void requestTermination();
    // now: nothing needed asking; later: asking, and quits once granted;
    // cancel: kept by the user, or another request is asking.
    Reply applicationShouldTerminate();
    // The same walk, waited for in a local event loop: whether the
    // application may end (a logout). Ends nothing itself.
    bool confirmTerminationBlocking();
    // Cleans up for the end; once.
    void applicationWillTerminate();

    bool isReplyPending() const { return replyPending_; }
    bool hasTerminated() const { return terminated_; }
    // The end is a granted request (the user is there to be told something
    // as the application goes), not one the process was given (a signal).
    bool endsAsRequested() const { return endsAsRequested_; }

private:
    struct Walk;
    // Walks the owners; `reply` once, with whether the application may end.
    void confirm(std::function<void(bool mayEnd)> reply);
    void askNext(const std::shared_ptr<Walk>& walk);
    // Cleans up and quits, granted.
    void terminateAsRequested();

    Owners owners_;
    std::function<void()> cleanUp_;
    std::function<void()> quit_;
    bool replyPending_ = false;
    bool terminated_ = false;
    bool endsAsRequested_ = false;
    // Answers arriving after the controller went find nothing to go on with.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vardun
