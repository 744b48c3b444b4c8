#pragma once

// A wait that runs the event loop inside a caller's call (a web page
// answering a script, loading) lets the user close windows meanwhile: the
// closed window's deleteLater(), or Qt's own for one closed with
// WA_DeleteOnClose, and a tab group's when it dissolves, would delete it
// inside the wait, under every frame still running on it (ours and Qt's, up
// to the click that started the wait). While a hold exists, objects whose
// deferred deletion comes due are kept; once the last hold ends they are
// deleted when the event loop next gets back to where the waits began. An
// object deleted directly still goes at once. Main thread only.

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
    // kept: whether the window is hidden now, that is, closed meanwhile (a
    // closed window hides before its deletion comes due). Such a window is
    // marked closing until it shows again.
    static bool noteClosedWindow(const QWidget& widget);
    // Whether `widget`'s window was found closed under a wait and has not
    // shown since: a page shown in it answers nothing any more.
    static bool isWindowClosing(const QWidget& widget);

private:
    std::function<void()> deletionKept_;
};

} // namespace vardun
