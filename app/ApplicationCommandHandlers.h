#pragma once

#include "foundation/utils/LogCommandBuilder.h"

#include <functional>

namespace vardun {

class AlertPresenter;
class AppUpdater;
class ApplicationCommands;
class DocumentOpener;
class SessionWindowManager;
struct DesktopServices;
struct WindowOpeners;

// What the application's own commands do, the same in every window: new
// sessions, the documents, the windows above the application's library
// (through the openers it was made with), the rule logs in a terminal,
// updates, the maker's pages, closing, quitting and the system proxy.
// Main thread only.
class ApplicationCommandHandlers final {
public:
    // All outlive the handlers; `desktop` and `openers` are read as they
    // are used.
    struct Parts {
        SessionWindowManager& windows;
        DocumentOpener& documents;
        AppUpdater& updater;
        const DesktopServices& desktop;
        const WindowOpeners& openers;
        AlertPresenter& alerts;
        std::function<void()> requestTermination;
    };

    explicit ApplicationCommandHandlers(Parts parts);

    // A handler for each command; a window's command without its opener is
    // disabled.
    void addTo(ApplicationCommands& commands);

    // The journalctl command of the rule logs, shown live in a terminal.
    static LogCommand ruleLogCommand(const LogCommandBuilder::CategoryFilter& filter);

    // The maker's pages.
    static constexpr const char* supportPageURL = "https://vardun.app/support";
    static constexpr const char* issueTrackerURL = "https://vardun.app/issues";
    static constexpr const char* supportEmailURL = "mailto:support@vardun.app";

private:
    void showLogsInTerminal(const LogCommandBuilder::CategoryFilter& filter);
    void toggleSystemProxy();

    Parts parts_;
};

} // namespace vardun
