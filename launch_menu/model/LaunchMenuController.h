#pragma once

#include "core/services/HTTPProxyEnvironment.h"
#include "launch_menu/model/DesktopApplications.h"
#include "launch_menu/model/LaunchPrompts.h"
#include "platform/Logger.h"
#include "shell/GoogleChromeLauncher.h"
#include "shell/TerminalLauncher.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class PendingApplicationRelaunch;

// The commands that start other software on the proxy: any application of
// the desktop entries, Google Chrome (or Chromium) and the terminals found.
// A running application is quit and opened again, since its environment or
// arguments are only read at its start. Main thread only.
class LaunchMenuController final : public QObject {
    Q_OBJECT

public:
    enum class Command { openApplication, openGoogleChrome, openTerminal };

    // The root CA's public key hash, or why it could not be had.
    struct CAKeyHash {
        std::optional<QByteArray> spkiSHA256;
        QString error;
    };

    // What the controller needs of the application and the machine; tests
    // replace them.
    struct Services {
        // The proxy's variables while the listener runs.
        std::function<std::optional<HTTPProxyEnvironment>()> proxyEnvironment;
        // Makes (or renews) the bundle of trusted CAs before a launch;
        // answers its path, empty when there is none.
        std::function<QString()> ensureTrustBundle;
        std::function<CAKeyHash()> caKeyHash;
        // Vardun's own desktop id and program: never quit and reopened.
        QString ownIdentifier = QStringLiteral("com.vardunapp.Vardun");
        QString ownProgram;
        // Where running processes are found: of applications, and of Chrome.
        QString procRoot = QStringLiteral("/proc");
        QString chromeProcRoot = QStringLiteral("/proc");
        // The Chrome or Chromium program; empty when none is installed.
        std::function<QString()> chromeProgram;
        std::function<ChromeProfileFolders(const QString& program)> chromeFolders;
        // Arguments added after the launcher's own.
        QStringList chromeExtraArguments;
        // A program's path on PATH, or empty.
        std::function<QString(const QString& name)> findExecutable;
        std::function<std::vector<LaunchableApplication>()> installedApplications;
        std::chrono::milliseconds relaunchTimeout = std::chrono::seconds(30);
        // A browser that ends within this time of its start is shown
        // ending, with why.
        std::chrono::milliseconds browserStartWindow = std::chrono::seconds(10);
    };
    static Services defaultServices();

    // One item of the terminal submenu.
    struct TerminalItem {
        QString title;
        QString icon;
        bool enabled = false;
        // None for the notice that no terminal was found.
        std::optional<TerminalLauncher::Application> application;
    };

    LaunchMenuController(LaunchPrompts& prompts, Services services = defaultServices(), QObject* parent = nullptr);
    ~LaunchMenuController() override;

    bool isEnabled(Command command) const;
    // The browser the Chrome command starts: "Chromium" or "Google Chrome"
    // (also when none is installed).
    QString browserName() const;
    bool isRelaunchPending() const { return bool(pendingApplicationRelaunch_); }

    // The menu commands.
    void openApplicationWithProxy();
    void openGoogleChromeWithProxy();
    void openTerminalWithProxy(const TerminalLauncher::Application& application);
    // The terminal submenu, made anew each time it opens.
    std::vector<TerminalItem> terminalMenuItems() const;

    // Opens the application with the proxy's environment, or offers to quit
    // and reopen it while it runs.
    void openApplication(const LaunchableApplication& application);
    void launchApplication(const LaunchableApplication& application, const HTTPProxyEnvironment& environment);
    // Quits the processes and calls `reopen` with the proxy environment of
    // the moment they have all ended.
    void startRelaunch(const QString& applicationName, const std::vector<qint64>& pids,
                       std::function<void(const HTTPProxyEnvironment&)> reopen);
    void showLaunchFailure(const QString& message, const QString& informativeText);
    void launchGoogleChrome(bool useSeparateProfile, const std::optional<QByteArray>& spkiSHA256,
                            const HTTPProxyEnvironment& environment);

private:
    bool isChromeInstalled() const;
    ChromeProfileFolders chromeFolders(const QString& program) const;

    LaunchPrompts& prompts_;
    Services services_;
    platform::Logger logger_;
    std::shared_ptr<PendingApplicationRelaunch> pendingApplicationRelaunch_;
};

} // namespace vardun
