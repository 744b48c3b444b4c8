#pragma once

#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/Windows.h"
#include "hosting/InfoBarPages.h"
#include "hosting/InspectorHosting.h"
#include "ui_common/WindowServices.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vardun {

namespace platform {
class RecentDocuments;
}

class AlertPresenter;
class Flow;
class FlowListPane;
class SessionWindowController;

// What session windows need of the application. The application makes one
// for the process and hands it to the window manager, which hands it to
// every window it makes; it outlives them. Tests make their own. Without a
// factory a window falls back to its plain parts.
struct SessionWindowServices {
    // The engine's recording switch and the desktop's save panel; `alerts`
    // (also the filter editors') outlives the windows.
    explicit SessionWindowServices(AlertPresenter& alerts);

    // Shows the windows' alerts and sheets, and those of what they hold.
    AlertPresenter& alerts() const { return *alerts_; }

    std::function<void(bool)> setRecordingEnabled;
    // A save panel on `window` (with the options' view below it);
    // answers the chosen path, or none when cancelled.
    std::function<void(QWidget* window, const FilePanelOptions& options, std::function<void(std::optional<QString>)>)>
        chooseSavePath;
    // The application's menu bar for a new window or tab group host, when
    // it has one.
    MenuBarFactory makeMenuBar;
    // The flow list of a new window (the application's own); without
    // one the window lists its flows in plain rows.
    std::function<FlowListPane*(SessionWindowController& controller)> makeFlowListPane;
    // The inspectors of a new window (the application's own, with the
    // window's memory of message tabs); without them each inspector
    // shows its label.
    std::function<std::shared_ptr<PrimaryInspectorFactory>(SessionWindowController& controller)> makeInspectorStates;
    // The search bar of a new window (its view, which the toolbar takes);
    // without one the toolbar has no search bar.
    std::function<QWidget*(SessionWindowController& controller)> makeSearchBar;
    // The pages of a new window's info bar (the application's own);
    // without it the info bar shows none.
    InfoBarPageStates::PageFactory makeInfoBarPage;
    // The desktop's recent files, where archives saved are recorded (and,
    // by the application, those opened); none records nothing. HAR files
    // are no documents of Vardun's and are never recorded.
    platform::RecentDocuments* recentDocuments = nullptr; // Not owned.
    // Shows one flow in an inspector window of its own (the session
    // search's "Open in New Window"); without it that beeps.
    std::function<void(const std::shared_ptr<Flow>& flow, const QString& sessionTitle, QObject* sender)>
        showDetachedInspector;
    // Shows the rules window, from the status panel's "Manage Rules…";
    // without it that item is disabled.
    std::function<void(QObject* sender)> openRulesWindow;
    // A new, empty composer, shown (the toolbar's compose button).
    std::function<void()> showComposer;
    // What the custom filter editors opened from the sidebar get (the
    // application ends with its last window).
    WindowServices filterEditors;

private:
    AlertPresenter* alerts_; // Not owned.
};

} // namespace vardun
