#pragma once

// A wait that runs the event loop inside a caller's call (a web page
// answering a script, loading) lets the user close windows meanwhile: the
// closed window's deleteLater(), or Qt's own for one closed with
// WA_DeleteOnClose, and a tab group's when it dissolves, would delete it
// inside the wait, under every frame still running on it (ours and Qt's, up
// to the click that started the wait). While a hold exists, objects whose
// deferred deletion comes due are kept; once the last hold ends they are
// deleted when the event loop next gets back to where the waits began. An
// object deleted directly still goes at once. A widget whose close is
// accepted meanwhile is marked closing. Main thread only.

#include <functional>

class QWidget;

namespace vardun {

class DeferredDeletionHold {
public:
    // `deletionKept` is called each time a deletion is kept while this hold
    // exists (a wait whose own window is going away ends early).
    explicit DeferredDeletionHold(std::function<void()> deletionKept = {});
    ~DeferredDeletionHold();
    DeferredDeletionHold(const DeferredDeletionHold&) = delete;
    DeferredDeletionHold& operator=(const DeferredDeletionHold&) = delete;

    // Whether a deletion is being kept now.
    static bool keepsDeletions();
    // For a wait that began with `widget`'s window shown, as a deletion is
    // kept: whether its window (or the tab's window within a group's host)
    // was closed meanwhile: its close event accepted while a hold existed.
    // Only the accepted close counts: a window hidden for another reason (a
    // tab behind another) while an unrelated deletion is kept is not closing.
    static bool noteClosedWindow(const QWidget& widget);
    // Whether `widget`'s window had its close accepted under a wait and has
    // not shown since: a page shown in it answers nothing any more.
    static bool isWindowClosing(const QWidget& widget);

private:
    std::function<void()> deletionKept_;
};

} // namespace vardun
