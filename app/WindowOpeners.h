#pragma once

#include "app/UnsavedWorkOwner.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace vardun {

// What opens the windows whose libraries lie above the application's own
// (the rules window, the settings window, Get Ready, the composers), and
// what those windows hold for a quit. The application's services fill it
// before the delegate exists and hand it to the delegate's constructor; an
// opener not given leaves its commands disabled.
struct WindowOpeners {
    std::function<void(QObject* sender)> openRulesWindow;
    // On the pane named; empty: the pane it shows.
    std::function<void(const QString& pane)> openSettings;
    std::function<void(QObject* sender)> showGetReady;
    // An empty composer.
    std::function<void(QObject* sender)> newRequest;
    // Whether a window holding work (the rules window, a composer) is open:
    // while one is, the last session window closing does not end the
    // application. Its closing then may, through
    // AppDelegate::workWindowDidClose().
    std::function<bool()> workWindowsOpen;
    // Asked by a quit after the filter editors, before the sessions.
    std::unique_ptr<UnsavedWorkOwner> rulesWindowWork;
    std::unique_ptr<UnsavedWorkOwner> composerWork;
};

} // namespace vardun
