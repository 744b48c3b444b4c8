#include "app/ApplicationCommandHandlers.h"

#include "app/ApplicationCommands.h"
#include "app/DesktopServices.h"
#include "app/DocumentOpener.h"
#include "app/SessionWindowManager.h"
#include "app/WindowOpeners.h"
#include "app/WindowOrder.h"
#include "foundation/alerts/Alert.h"
#include "foundation/widgets/Images.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "session_window/WindowTabGroup.h"
#include "shell/AppUpdater.h"
#include "shell/SystemProxyErrorAlert.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <utility>

namespace vardun {

ApplicationCommandHandlers::ApplicationCommandHandlers(Parts parts) : parts_(std::move(parts)) {}

void ApplicationCommandHandlers::addTo(ApplicationCommands& commands)
{
    const auto add = [&commands](const char* id, std::function<void(QObject*)> perform,
                                 std::function<bool(QAction*)> validate = {}) {
        commands.add(QString::fromLatin1(id), {std::move(perform), std::move(validate)});
    };
    const auto opens = [&add](const char* id, const std::function<void(QObject*)>& opener) {
        add(
            id,
            [open = &opener](QObject* sender) {
                if (*open)
                    (*open)(sender);
            },
            [open = &opener](QAction*) { return bool(*open); });
    };
    const auto showsLogs = [&add, this](const char* id, LogCommandBuilder::CategoryFilter filter) {
        add(id, [this, filter](QObject*) { showLogsInTerminal(filter); });
    };
    const auto opensPage = [&add, this](const char* id, const char* url) {
        add(id, [this, url](QObject*) { parts_.desktop.openURL(QString::fromLatin1(url)); });
    };
    add("newDocument:", [this](QObject* sender) { parts_.windows.openNewSession(sender); });
    add("newWindowForTab:", [this](QObject* sender) { parts_.windows.openNewSessionInTab(sender); });
    add("openDocument:", [this](QObject* sender) { parts_.documents.openDocument(sender); });
    add("importHAR:", [this](QObject* sender) { parts_.documents.importHAR(sender); });
    opens("newRequest:", parts_.openers.newRequest);
    add("performClose:", [](QObject*) {
        QWidget* key = QApplication::activeWindow();
        // A panel without a title bar (the status panel) has nothing to be
        // closed by: the window it drops from is the one in front.
        if (key && key->windowFlags().testFlag(Qt::FramelessWindowHint))
            key = WindowOrder::shared().mainWindow();
        // In a tab group the selected tab closes, as with any tabbed window.
        if (QWidget* shown = WindowTabGroup::selectedWindowOf(key))
            shown->close();
    });
    add(
        "openSettings:",
        [this](QObject*) {
            if (parts_.openers.openSettings)
                parts_.openers.openSettings(QString());
        },
        [this](QAction*) { return bool(parts_.openers.openSettings); });
    add("terminate:", [this](QObject*) { parts_.requestTermination(); });
    add(
        "toggleSystemProxy:", [this](QObject*) { toggleSystemProxy(); },
        [this](QAction* item) {
            if (item) {
                const SystemProxyController::ActionPresentation presentation =
                    parts_.desktop.systemProxyActionPresentation();
                item->setText(presentation.title);
                if (const auto image = symbolImage(presentation.iconName, presentation.title))
                    item->setIcon(image->icon);
            }
            return parts_.desktop.canUpdateSystemProxySettings();
        });
    opens("openRuleManager:", parts_.openers.openRulesWindow);
    showsLogs("showAllRuleLogs:", LogCommandBuilder::CategoryFilter::matching(QStringLiteral("Rules.*")));
    showsLogs("showRuleMatchLogs:", LogCommandBuilder::CategoryFilter::exact(QStringLiteral("Rules.Evaluation")));
    showsLogs("showRuleUpdateLogs:", LogCommandBuilder::CategoryFilter::exact(QStringLiteral("Rules.Load")));
    showsLogs("showRuleFileChangeLogs:", LogCommandBuilder::CategoryFilter::exact(QStringLiteral("Rules.FileWatch")));
    opens("showGetReady:", parts_.openers.showGetReady);
    opensPage("showHelp:", supportPageURL);
    opensPage("openGitHubIssuesPage:", issueTrackerURL);
    opensPage("composeSupportEmail:", supportEmailURL);
    add(
        "checkForUpdates:",
        [this](QObject* sender) {
            if (parts_.updater.updaterController())
                parts_.updater.checkForUpdates(sender);
        },
        [this](QAction*) { return parts_.updater.canCheckForUpdates(); });
}

LogCommand ApplicationCommandHandlers::ruleLogCommand(const LogCommandBuilder::CategoryFilter& filter)
{
    return LogCommandBuilder(QString::fromLatin1(platform::kApplicationIdentifier), filter,
                             LogCommandBuilder::Style::compact, LogCommandBuilder::Level::default_)
        .build();
}

void ApplicationCommandHandlers::showLogsInTerminal(const LogCommandBuilder::CategoryFilter& filter)
{
    const QString commandLine = ruleLogCommand(filter).commandLine();
    if (const auto failure = parts_.desktop.runCommandInTerminal(commandLine)) {
        platform::Logger("AppleScript").error("Unable to automate Terminal: " + failure->toStdString());
        parts_.alerts.runModal({QStringLiteral("Failed to run command in Terminal"),
                                *failure,
                                {QStringLiteral("OK")},
                                AlertStyle::critical,
                                {}});
    }
}

void ApplicationCommandHandlers::toggleSystemProxy()
{
    try {
        parts_.desktop.toggleSystemProxy();
    } catch (...) {
        SystemProxyErrorAlert::showUpdateError(parts_.alerts, std::current_exception());
    }
}

} // namespace vardun
