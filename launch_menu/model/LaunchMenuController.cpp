#include "launch_menu/model/LaunchMenuController.h"

#include "core/desktop/DesktopEntryIndex.h"
#include "core/services/CACertificateManager.h"
#include "core/services/ProxiesController.h"
#include "core/services/X509Certificate.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "launch_menu/model/LaunchProcesses.h"
#include "launch_menu/model/PendingApplicationRelaunch.h"
#include "platform/ChildProcess.h"
#include "shell/ProxyLaunchEnvironment.h"
#include "shell/TerminalCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <variant>

namespace vardun {

namespace {

const QString kProxyNotRunning = QStringLiteral("Proxy server is not running");

QString launchCanonicalProgram(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The theme icon of the application a program belongs to, by its desktop entry.
QString launchProgramIcon(const QString& program, const QString& fallback)
{
    if (const auto entry = DesktopEntryIndex::shared().entryForExecutable(program); entry && entry->icon)
        return *entry->icon;
    return fallback;
}

LaunchAlert launchAlert(LaunchAlertStyle style, const QString& icon, const QString& message, const QString& informative,
                        const QStringList& buttons)
{
    LaunchAlert alert;
    alert.style = style;
    alert.icon = icon;
    alert.message = message;
    alert.informativeText = informative;
    alert.buttons = buttons;
    return alert;
}

} // namespace

LaunchMenuController::Services LaunchMenuController::defaultServices()
{
    Services services;
    services.proxyEnvironment = [] {
        return HTTPProxyEnvironment::forRunningPort(ProxiesController::shared().httpProxyState().listeningPort());
    };
    services.ensureTrustBundle = [] {
        const platform::Logger logger("LaunchMenu");
        try {
            const auto certificate = CACertificateManager::shared().currentCertificate();
            if (!certificate)
                return QString();
            if (const auto error = CATrustBundle::ensure(certificate->encode(X509EncodingFormat::pem))) {
                logger.error(QStringLiteral("Unable to write the CA bundle: %1").arg(*error));
                return QString();
            }
            return CATrustBundle::defaultBundlePath();
        } catch (...) {
            logger.error(
                QStringLiteral("Unable to load the Vardun CA: %1").arg(errorDescription(std::current_exception())));
            return QString();
        }
    };
    services.caKeyHash = []() -> CAKeyHash {
        try {
            const auto certificate = CACertificateManager::shared().currentCertificate();
            if (!certificate)
                return {std::nullopt, QStringLiteral("There is no Vardun CA.")};
            return {certificate->spkiSHA256(), {}};
        } catch (...) {
            return {std::nullopt, errorDescription(std::current_exception())};
        }
    };
    services.ownProgram = QCoreApplication::applicationFilePath();
    services.chromeProgram = [] { return GoogleChromeLauncher::findProgram(); };
    services.chromeFolders = [](const QString& program) {
        return ChromeProfileFolders {GoogleChromeLauncher::separateProfileFolder(),
                                     GoogleChromeLauncher::ownProfileFolder(program)};
    };
    services.findExecutable = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    services.installedApplications = [] { return installedLaunchableApplications(); };
    return services;
}

LaunchMenuController::LaunchMenuController(LaunchPrompts& prompts, Services services, QObject* parent)
    : QObject(parent), prompts_(prompts), services_(std::move(services)), logger_("LaunchMenu")
{
}

LaunchMenuController::~LaunchMenuController()
{
    if (pendingApplicationRelaunch_)
        pendingApplicationRelaunch_->cancel();
}

bool LaunchMenuController::isChromeInstalled() const
{
    return !services_.chromeProgram().isEmpty();
}

ChromeProfileFolders LaunchMenuController::chromeFolders(const QString& program) const
{
    return services_.chromeFolders(program);
}

QString LaunchMenuController::browserName() const
{
    return GoogleChromeLauncher::browserName(services_.chromeProgram());
}

bool LaunchMenuController::isEnabled(Command command) const
{
    switch (command) {
    case Command::openApplication:
        return services_.proxyEnvironment().has_value() && !isRelaunchPending();
    case Command::openGoogleChrome:
        return services_.proxyEnvironment().has_value() && isChromeInstalled() && !isRelaunchPending();
    case Command::openTerminal:
        return true;
    }
    return true;
}

void LaunchMenuController::showLaunchFailure(const QString& message, const QString& informativeText)
{
    prompts_.beep();
    prompts_.runModal(launchAlert(LaunchAlertStyle::critical, {}, message, informativeText, {QStringLiteral("OK")}));
}

void LaunchMenuController::openApplicationWithProxy()
{
    if (isRelaunchPending()) {
        prompts_.beep();
        return;
    }
    QPointer<LaunchMenuController> self(this);
    prompts_.chooseApplication(services_.installedApplications(),
                               [self](std::optional<LaunchableApplication> application) {
                                   if (!self || !application)
                                       return;
                                   // A relaunch begun while the chooser was open (Chrome's, from
                                   // another window) would be cancelled with its program quit.
                                   if (self->isRelaunchPending()) {
                                       self->prompts_.beep();
                                       return;
                                   }
                                   self->openApplication(*application);
                               });
}

void LaunchMenuController::openApplication(const LaunchableApplication& application)
{
    const auto environment = services_.proxyEnvironment();
    if (!environment) {
        showLaunchFailure(kProxyNotRunning,
                          QStringLiteral("Start the Vardun proxy server before opening an application with its "
                                         "environment."));
        return;
    }
    const QString& name = application.name;
    const bool isSelf = (!services_.ownIdentifier.isEmpty() && application.identifier == services_.ownIdentifier)
                        || (!application.program.isEmpty() && !services_.ownProgram.isEmpty()
                            && launchCanonicalProgram(application.program)
                                   == launchCanonicalProgram(services_.ownProgram));
    if (isSelf) {
        showLaunchFailure(QStringLiteral("Vardun cannot reopen itself"), QStringLiteral("Choose another application."));
        return;
    }
    // Without a program of its own its instances cannot be told: open at
    // once; so too in a terminal, where each run starts afresh.
    const auto runningNow = [this, &application] {
        if (application.terminal)
            return std::vector<qint64> {};
        return runningProcessesOfProgram(application.program, services_.procRoot, QCoreApplication::applicationPid(),
                                         launchLeadingArguments(application));
    };
    if (runningNow().empty()) {
        launchApplication(application, *environment);
        return;
    }
    const LaunchAlertAnswer answer = prompts_.runModal(
        launchAlert(LaunchAlertStyle::warning, application.icon, name + QStringLiteral(" is already running"),
                    QStringLiteral("Vardun needs to quit and reopen ") + name
                        + QStringLiteral(" before the proxy environment can take effect."),
                    {QStringLiteral("Quit and Reopen"), QStringLiteral("Cancel")}));
    if (answer.button != 0)
        return;
    // Looked for again: the ones seen before the question may have ended
    // and their pids gone to other processes.
    const std::vector<qint64> running = runningNow();
    QPointer<LaunchMenuController> self(this);
    startRelaunch(name, running, [self, application](const HTTPProxyEnvironment& environment) {
        if (self)
            self->launchApplication(application, environment);
    });
}

void LaunchMenuController::launchApplication(const LaunchableApplication& application,
                                             const HTTPProxyEnvironment& environment)
{
    const QStringList commandLine = launchCommandLine(application);
    QString error;
    if (commandLine.isEmpty()) {
        error = QStringLiteral("The application has no command to run.");
    } else {
        QString program = commandLine.first();
        if (!program.contains(u'/'))
            program = services_.findExecutable(program);
        if (program.isEmpty()) {
            error = QStringLiteral("The program %1 could not be found.").arg(commandLine.first());
        } else if (const auto why = platform::whyFolderCannotBeEntered(application.workingDirectory)) {
            error = *why;
        } else if (application.terminal) {
            // A terminal server may not pass our environment on, nor start
            // in our folder: the command exports it and enters Path=.
            const auto variables = proxyLaunchVariables(environment, services_.ensureTrustBundle());
            QStringList quoted;
            for (const QString& argument : QStringList {program} + commandLine.mid(1))
                quoted << HTTPProxyEnvironment::shellQuoted(argument);
            QString command = shellExportCommand(variables) + QStringLiteral("; ");
            if (!application.workingDirectory.isEmpty())
                command += QStringLiteral("cd -- ") + HTTPProxyEnvironment::shellQuoted(application.workingDirectory)
                           + QStringLiteral(" && ");
            if (const auto why = runInTerminal(command + QStringLiteral("exec ") + quoted.join(u' '),
                                               services_.findExecutable))
                error = *why;
        } else {
            const auto variables = proxyLaunchVariables(environment, services_.ensureTrustBundle());
            const auto started = spawnChildProcess(program, commandLine.mid(1), variables,
                                                   application.workingDirectory);
            if (const auto* why = std::get_if<QString>(&started)) {
                error = *why;
            } else {
                // Only its exit is owed to us: reap it so that it leaves no zombie.
                auto* watch = new ProcessExitWatch(std::get<qint64>(started), true, this);
                connect(watch, &ProcessExitWatch::exited, watch, &QObject::deleteLater);
            }
        }
    }
    if (!error.isEmpty()) {
        logger_.error(QStringLiteral("Unable to open %1: %2").arg(application.name, error));
        showLaunchFailure(QStringLiteral("Unable to open ") + application.name, error);
    }
}

void LaunchMenuController::startRelaunch(const QString& applicationName, const std::vector<qint64>& pids,
                                         std::function<void(const HTTPProxyEnvironment&)> reopen)
{
    std::vector<PendingApplicationRelaunch::Process> processes;
    const QString procRoot = services_.procRoot;
    for (const qint64 pid : pids) {
        const auto held = std::make_shared<HeldProcess>(pid, procRoot);
        processes.push_back({[held] { return held->isTerminated(); }, [held] { return held->terminate(); }, pid});
    }
    QPointer<LaunchMenuController> self(this);
    const auto completion = [self, applicationName, reopen = std::move(reopen)] {
        if (!self)
            return;
        self->pendingApplicationRelaunch_.reset();
        const auto environment = self->services_.proxyEnvironment();
        if (!environment) {
            self->showLaunchFailure(kProxyNotRunning, QStringLiteral("Restart the proxy server, then try opening ")
                                                          + applicationName + QStringLiteral(" again."));
            return;
        }
        reopen(*environment);
    };
    const auto timeoutHandler = [self, applicationName] {
        if (!self)
            return;
        self->pendingApplicationRelaunch_.reset();
        self->showLaunchFailure(applicationName + QStringLiteral(" did not quit"),
                                QStringLiteral("Quit ") + applicationName + QStringLiteral(", then try again."));
    };
    // Let go of on the event loop: the relaunch may be inside its own call.
    const std::shared_ptr<PendingApplicationRelaunch> relaunch(
        new PendingApplicationRelaunch(std::move(processes), completion, timeoutHandler, services_.relaunchTimeout),
        [](PendingApplicationRelaunch* pending) { pending->deleteLater(); });
    if (pendingApplicationRelaunch_)
        pendingApplicationRelaunch_->cancel();
    pendingApplicationRelaunch_ = relaunch;
    if (!relaunch->start()) {
        pendingApplicationRelaunch_.reset();
        showLaunchFailure(QStringLiteral("Unable to quit ") + applicationName,
                          QStringLiteral("Quit ") + applicationName + QStringLiteral(", then try again."));
    }
}

void LaunchMenuController::launchGoogleChrome(bool useSeparateProfile, const std::optional<QByteArray>& spkiSHA256,
                                              const HTTPProxyEnvironment& environment)
{
    services_.ensureTrustBundle();
    const QString program = services_.chromeProgram();
    const QString name = GoogleChromeLauncher::browserName(program);
    const auto started = program.isEmpty()
                             ? std::variant<StartedBrowser, QString>(QStringLiteral("Google Chrome is not installed."))
                             : GoogleChromeLauncher::launch(program, useSeparateProfile, environment.proxyURL(),
                                                            spkiSHA256, chromeFolders(program),
                                                            services_.chromeExtraArguments);
    if (const auto* error = std::get_if<QString>(&started)) {
        logger_.error(QStringLiteral("Unable to open %1: %2").arg(name, *error));
        showLaunchFailure(QStringLiteral("Unable to open ") + name, *error);
        return;
    }
    // A browser that ends as it starts (Chromium run as root without
    // --no-sandbox) says why; one that hands its window to a browser
    // already running ends at once too, with status 0.
    const StartedBrowser& browser = std::get<StartedBrowser>(started);
    const auto startedAt = std::chrono::steady_clock::now();
    const auto window = services_.browserStartWindow;
    auto* watch = new ProcessExitWatch(browser.pid, true, this);
    auto output = std::make_shared<std::shared_ptr<platform::OutputCapture>>(browser.output);
    QTimer::singleShot(window, watch, [output] { output->reset(); });
    QPointer<LaunchMenuController> self(this);
    connect(watch, &ProcessExitWatch::exited, this, [self, watch, output, name, startedAt, window](int status) {
        watch->deleteLater();
        // Told by the clock, not by which the loop heard of first: a loop
        // held up past the window hears of the end before the window's close.
        if (!self || !*output || status == 0 || std::chrono::steady_clock::now() - startedAt > window)
            return;
        const QString why = GoogleChromeLauncher::earlyExitReason(status, (*output)->tail(4096));
        output->reset();
        self->logger_.error(QStringLiteral("%1 ended as it started: %2").arg(name, why));
        self->showLaunchFailure(QStringLiteral("Unable to open ") + name, why);
    });
}

void LaunchMenuController::openGoogleChromeWithProxy()
{
    if (isRelaunchPending()) {
        prompts_.beep();
        return;
    }
    const QString program = services_.chromeProgram();
    if (program.isEmpty()) {
        showLaunchFailure(QStringLiteral("Google Chrome is not installed"),
                          QStringLiteral("Install Google Chrome, then try again."));
        return;
    }
    const auto environment = services_.proxyEnvironment();
    if (!environment) {
        prompts_.beep();
        return;
    }
    const ChromeProfileFolders folders = chromeFolders(program);
    // The browser it starts, by the name the user knows it by.
    const QString browser = GoogleChromeLauncher::browserName(program);
    const QString shortName = GoogleChromeLauncher::browserShortName(program);
    const auto& trustKey = Keys::trustVardunCAWhenLaunchingChrome();
    // A CA that cannot be loaded now is reported only if trust is confirmed.
    std::optional<QByteArray> hash = trustKey.get() ? services_.caKeyHash().spkiSHA256 : std::nullopt;

    int unreadable = 0;
    auto instances = GoogleChromeLauncher::runningInstances(services_.chromeProcRoot, &unreadable);
    const size_t ownCount = GoogleChromeLauncher::instancesUsingDefaultProfile(instances, folders, program).size();
    const SeparateProfileState firstState = GoogleChromeLauncher::separateProfileState(instances, unreadable, folders,
                                                                                       environment->proxyURL(), hash);
    const bool othersRun = firstState.status == SeparateProfileStatus::RunningWithOtherSettings;

    QString informative;
    if (ownCount == 0 && !othersRun)
        informative = QStringLiteral("Choose whether to use your %1 profile or a separate profile managed by Vardun.")
                          .arg(shortName);
    else if (!othersRun)
        informative = QStringLiteral("%1 is already running. Vardun needs to quit and reopen it to use your %1 "
                                     "profile with the selected launch settings.")
                          .arg(shortName);
    else if (ownCount == 0)
        informative = QStringLiteral("The %1 instance for the separate profile is using different launch "
                                     "settings. Vardun needs to quit and reopen it to apply the selected settings.")
                          .arg(shortName);
    else
        informative = QStringLiteral("Both %1 instances need to be restarted to apply the selected launch "
                                     "settings. Vardun will quit and reopen only the one you choose.")
                          .arg(shortName);
    LaunchAlert dialog;
    dialog.style = ownCount == 0 && !othersRun ? LaunchAlertStyle::informational : LaunchAlertStyle::warning;
    dialog.icon = LaunchAlert::applicationIconName;
    dialog.message = QStringLiteral("Open %1 with Proxy").arg(browser);
    dialog.informativeText = informative;
    dialog.checkBoxTitle = QStringLiteral("Trust Vardun CA");
    dialog.checkBoxOn = trustKey.get();
    const QString ownProfile = QStringLiteral("Use Your %1 Profile").arg(shortName);
    dialog.buttons = {othersRun ? QStringLiteral("Quit and Use Separate Profile")
                                : QStringLiteral("Use Separate Profile"),
                      ownCount > 0 ? QStringLiteral("Quit and ") + ownProfile : ownProfile, QStringLiteral("Cancel")};
    const LaunchAlertAnswer answer = prompts_.runModal(dialog);
    if (answer.button != 0 && answer.button != 1)
        return;
    const bool useSeparateProfile = answer.button == 0;
    trustKey.set(answer.checkBoxOn);
    hash.reset();
    if (answer.checkBoxOn) {
        const CAKeyHash key = services_.caKeyHash();
        if (!key.spkiSHA256) {
            logger_.error(QStringLiteral("Unable to load the Vardun CA: %1").arg(key.error));
            showLaunchFailure(QStringLiteral("Vardun CA is unavailable"), key.error);
            return;
        }
        hash = key.spkiSHA256;
    }

    QPointer<LaunchMenuController> self(this);
    const auto relaunchAs = [self, hash](bool separate) {
        return [self, hash, separate](const HTTPProxyEnvironment& environment) {
            if (self)
                self->launchGoogleChrome(separate, hash, environment);
        };
    };
    const auto pidsOf = [](const std::vector<ChromeInstance>& list) {
        std::vector<qint64> pids;
        for (const ChromeInstance& instance : list)
            pids.push_back(instance.pid);
        return pids;
    };

    if (!useSeparateProfile) {
        instances = GoogleChromeLauncher::runningInstances(services_.chromeProcRoot, &unreadable);
        const auto own = GoogleChromeLauncher::instancesUsingDefaultProfile(instances, folders, program);
        if (ownCount > 0 && !own.empty()) {
            startRelaunch(browser, pidsOf(own), relaunchAs(false));
            return;
        }
        if (ownCount == 0 && !own.empty()) {
            showLaunchFailure(
                QStringLiteral("%1 started while you were choosing a profile").arg(browser),
                QStringLiteral("Try again to confirm quitting %1, or use the separate profile.").arg(shortName));
            return;
        }
    }
    const auto current = services_.proxyEnvironment();
    if (!current) {
        showLaunchFailure(kProxyNotRunning,
                          QStringLiteral("Restart the proxy server, then try opening %1 again.").arg(browser));
        return;
    }
    if (useSeparateProfile) {
        instances = GoogleChromeLauncher::runningInstances(services_.chromeProcRoot, &unreadable);
        const SeparateProfileState state = GoogleChromeLauncher::separateProfileState(instances, unreadable, folders,
                                                                                      current->proxyURL(), hash);
        const QString undetermined =
            QStringLiteral("Vardun cannot determine whether %1 is using the separate profile").arg(shortName);
        const QString undeterminedAdvice =
            QStringLiteral("Quit %1 if it is using the separate Vardun profile, then try again.").arg(shortName);
        if (state.status == SeparateProfileStatus::Undetermined) {
            showLaunchFailure(undetermined, undeterminedAdvice);
            return;
        }
        if (state.status == SeparateProfileStatus::RunningWithOtherSettings) {
            if (!othersRun) {
                const LaunchAlertAnswer restart = prompts_.runModal(launchAlert(
                    LaunchAlertStyle::warning, launchProgramIcon(program, QFileInfo(program).fileName()),
                    QStringLiteral("%1 needs to restart").arg(browser),
                    QStringLiteral("Vardun needs to quit and reopen %1 to apply the selected launch settings.")
                        .arg(shortName),
                    {QStringLiteral("Quit and Reopen"), QStringLiteral("Cancel")}));
                if (restart.button != 0)
                    return;
                // The ones seen before the question may have ended since.
                instances = GoogleChromeLauncher::runningInstances(services_.chromeProcRoot, &unreadable);
                const SeparateProfileState now = GoogleChromeLauncher::separateProfileState(
                    instances, unreadable, folders, current->proxyURL(), hash);
                if (now.status == SeparateProfileStatus::RunningWithOtherSettings)
                    startRelaunch(browser, pidsOf(now.instances), relaunchAs(true));
                else if (now.status == SeparateProfileStatus::Undetermined)
                    showLaunchFailure(undetermined, undeterminedAdvice);
                else
                    launchGoogleChrome(true, hash, *current);
                return;
            }
            startRelaunch(browser, pidsOf(state.instances), relaunchAs(true));
            return;
        }
    }
    launchGoogleChrome(useSeparateProfile, hash, *current);
}

std::vector<LaunchMenuController::TerminalItem> LaunchMenuController::terminalMenuItems() const
{
    const bool running = services_.proxyEnvironment().has_value();
    std::vector<TerminalItem> items;
    for (const auto& application : TerminalLauncher::installedApplications(services_.findExecutable)) {
        items.push_back({application.name, launchProgramIcon(application.program, QStringLiteral("utilities-terminal")),
                         running, application});
    }
    if (items.empty())
        items.push_back({QStringLiteral("No Supported Terminals Found"), {}, false, std::nullopt});
    return items;
}

void LaunchMenuController::openTerminalWithProxy(const TerminalLauncher::Application& application)
{
    const auto environment = services_.proxyEnvironment();
    if (!environment) {
        prompts_.beep();
        return;
    }
    const QString& name = application.name;
    if (!QFileInfo(application.program).isExecutable()) {
        showLaunchFailure(QStringLiteral("Unable to open ") + name,
                          QStringLiteral("The %1 executable could not be found.").arg(name));
        return;
    }
    const TerminalLauncher::Launch launch = TerminalLauncher::launch(application, *environment,
                                                                     services_.ensureTrustBundle());
    const auto started = spawnChildProcess(launch.program, launch.arguments, launch.environment);
    if (const auto* error = std::get_if<QString>(&started)) {
        logger_.error(QStringLiteral("Unable to launch %1: %2").arg(name, *error));
        showLaunchFailure(QStringLiteral("Unable to open ") + name, *error);
        return;
    }
    auto* watch = new ProcessExitWatch(std::get<qint64>(started), true, this);
    QPointer<LaunchMenuController> self(this);
    connect(watch, &ProcessExitWatch::exited, this, [self, watch, name](int status) {
        watch->deleteLater();
        // A terminal ended by a signal (the desktop session closing) is no failure to show.
        if (!self || status <= 0)
            return;
        self->logger_.error(QStringLiteral("%1 command exited with status %2").arg(name).arg(status));
        self->showLaunchFailure(QStringLiteral("Unable to open ") + name,
                                QStringLiteral("The terminal command exited with status %1.").arg(status));
    });
}

} // namespace vardun

#include "moc_LaunchMenuController.cpp"
