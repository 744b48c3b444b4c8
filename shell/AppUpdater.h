#pragma once

#include "shell/AppUpdateSettings.h"
#include "shell/UpdaterController.h"
#include "foundation/utils/Cancellable.h"
#include "platform/Logger.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace vardun {

// Connects the update framework to the update section of the settings window
// and to the menu command "Check for Updates…". On Linux Vardun has no
// updater: packages update through the system, so the application carries
// no update configuration, the wrapper stays inert, the section shows
// updating as not available and the menu command stays disabled.
//
// Created and driven on the main thread, kept for the life of the process.
class AppUpdater {
public:
    // Makes the framework's standard controller with its updater started.
    using ControllerFactory = std::function<std::unique_ptr<UpdaterController>()>;

    // The entries of the application's information that configure an
    // updater: the address of the update feed and the public key that
    // verifies the updates' signatures.
    static constexpr const char* feedURLKey = "UpdateFeedURL";
    static constexpr const char* publicKeyKey = "UpdatePublicEDKey";

    // Why updating is not available; logged, and what a check answers.
    static constexpr const char* notConfiguredMessage =
        "Vardun has no updater of its own: it is updated through the system's package manager.";

    // The application's updater: on Linux there is no update framework and
    // no configuration, so the wrapper is inert.
    explicit AppUpdater(AppUpdateSettings& appUpdateSettings);
    // An updater over `info` (the application's information entries) and a
    // framework's controller, made only when `info` configures one.
    AppUpdater(AppUpdateSettings& appUpdateSettings, const QVariantMap& info, ControllerFactory makeController);
    ~AppUpdater();
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    // Whether the application's information configures an updater (never on
    // Linux), or whether `info` does: both entries present, text, and usable.
    static bool isConfigured();
    static bool isConfigured(const QVariantMap& info);
    // Not empty once white space and new lines are trimmed, and no
    // unexpanded build-setting reference "$(".
    static bool isUsableEntry(const QString& value);

    // Starts a check with the framework's user interface and refreshes the
    // state; without an updater, logs notConfiguredMessage and does nothing.
    // `sender`: the menu item, or null from the settings window; not owned.
    void checkForUpdates(QObject* sender = nullptr);
    void setAutomaticallyChecksForUpdates(bool value);
    // Publishes the updater's state to the settings model.
    void refreshState();

    // The controller, or null when no updater is configured.
    UpdaterController* updaterController() const { return updaterController_.get(); }
    // Whether the menu command is enabled: a controller that can check now.
    bool canCheckForUpdates() const;

private:
    std::unique_ptr<UpdaterController> updaterController_;
    AppUpdateSettings& appUpdateSettings_; // Not owned; outlives the wrapper.
    // Declared after the controller so that they are cancelled before it goes.
    std::vector<AnyCancellable> observations_;
    // The actions and observations hold the wrapper through this, weakly.
    std::shared_ptr<AppUpdater*> self_;
    platform::Logger logger_;
};

} // namespace vardun
