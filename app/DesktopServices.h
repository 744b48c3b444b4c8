#pragma once

#include "foundation/settings_keys/Appearances.h"
#include "platform/GlobalHotKey.h"
#include "shell/SystemProxyController.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vardun {

// What the delegate and the parts cut from it need of the desktop; the
// delegate fills them, tests replace them.
struct DesktopServices {
    enum class FileKind { sessionArchive, har };

    // Gives back the desktop's proxy settings that a helper which is gone
    // left pointed at Vardun: first thing at start, and at quit.
    std::function<void()> restoreLeftSystemProxy;
    // What the helper's restores that nobody heard (at an earlier run's end,
    // at login, just now) left as the user changed it, taken: start-up
    // takes it once the first windows are up, and tells it over them (a
    // start that ends before leaves it to the next). None: nothing to tell.
    std::function<std::optional<helper::SystemProxyConfigsRestored>()> takeSystemProxyLeftAsChanged;
    // At a quit the user asked for (not a signal's), while someone is
    // there to be told: gives the desktop's proxy back through the helper
    // where it holds what Vardun applied. Throws what the restore left as
    // the user changed it, and its failures.
    std::function<void()> restoreSystemProxyAtQuit;
    std::function<bool()> runPreflightRepairs;
    std::function<void()> startRuntime;
    std::function<void()> startProxies;
    // Ends the event loop; nothing may refuse it any more.
    std::function<void()> quitApplication;
    std::function<bool(const QString& url)> openURL;
    // Opens a folder with the desktop's application for folders and tells
    // a failure; `ended` once the outcome is known (told).
    std::function<void(const QString& folder, std::function<void()> ended)> openFolder;
    // A panel choosing one file of `kind`, as a sheet on `window` when
    // there is one; answers the path, or none when cancelled.
    std::function<void(FileKind kind, QWidget* window, std::function<void(std::optional<QString>)>)> chooseFile;
    // Runs a command line in a new terminal window; answers why it could
    // not, or none.
    std::function<std::optional<QString>(const QString& commandLine)> runCommandInTerminal;
    // Gives the application the light or dark look of the setting.
    std::function<void(Appearances)> applyAppearance;
    // Whether the application is the active one, and hiding and showing
    // all of its windows.
    std::function<bool()> isApplicationActive;
    std::function<void()> hideApplication;
    std::function<void()> unhideApplication;
    // The window that receives keyboard input (the key window).
    std::function<QWidget*()> keyWindow;
    // Whether the listener runs, and taking the desktop's proxy over
    // (throwing its failure): at launch, when the setting asks for it.
    std::function<bool()> isHTTPProxyRunning;
    std::function<void()> applySystemProxySettings;
    // "Use as System Proxy" and its menu item: the controller's toggle
    // (throwing), title and image, and whether it can change anything.
    std::function<void()> toggleSystemProxy;
    std::function<SystemProxyController::ActionPresentation()> systemProxyActionPresentation;
    std::function<bool()> canUpdateSystemProxySettings;
    // Reads the helper's registration again, off the main thread, for the
    // menu item above: at start-up and whenever the application becomes
    // active (the user may have changed it meanwhile).
    std::function<void()> refreshHelperStatus;
    // The desktop's global hot key (the "toggleVardun" shortcut).
    std::function<std::unique_ptr<platform::GlobalHotKey>()> makeGlobalHotKey;
};

} // namespace vardun
