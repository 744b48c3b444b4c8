#pragma once

// What the application gives a window it opens, handed to the window's
// opener or constructor and kept by the window. Each window takes the
// services it has use for; one not given is gone without: no menu bar, a
// beep instead of a reveal, nobody told of the close. The alert presenter
// is always given. Tests give their own.

#include "foundation/widgets/Windows.h"

#include <QUuid>

#include <functional>

class QObject;

namespace vardun {

class AlertPresenter;

// A flow to bring forward, named by its id or by the id of the composer's
// call that made it.
struct FlowReveal {
    QUuid id;
    bool isCallID = false;
    // In an inspector window of its own rather than in its session window.
    bool inNewWindow = false;
    QObject* sender = nullptr;
};

struct WindowServices {
    // `alerts` outlives the windows given these services.
    explicit WindowServices(AlertPresenter& alerts) : alerts_(&alerts) {}

    // Shows the window's alerts and sheets.
    AlertPresenter& alerts() const { return *alerts_; }

    // The application's menu bar for the window.
    MenuBarFactory makeMenuBar;
    // Brings the flow forward; false when no open session holds it.
    std::function<bool(const FlowReveal& reveal)> revealFlow;
    // Called once the window has closed: the application may end with its
    // last window.
    std::function<void()> windowClosed;

private:
    AlertPresenter* alerts_; // Not owned.
};

} // namespace vardun
