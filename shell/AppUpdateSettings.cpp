#include "shell/AppUpdateSettings.h"

namespace vardun {

void AppUpdateSettings::setActions(std::function<void(bool)> updateAutomaticallyChecksForUpdates,
                                   std::function<void()> checkForUpdates)
{
    std::lock_guard lock(mutex_);
    updateAutomaticallyChecksForUpdates_ = std::move(updateAutomaticallyChecksForUpdates);
    checkForUpdates_ = std::move(checkForUpdates);
}

void AppUpdateSettings::updateState(bool automaticallyChecksForUpdates, std::optional<QDateTime> lastUpdateCheckDate,
                                    bool canCheckForUpdates, bool isAvailable)
{
    state_.send(State {automaticallyChecksForUpdates, std::move(lastUpdateCheckDate), canCheckForUpdates, isAvailable});
}

void AppUpdateSettings::setAutomaticallyChecksForUpdates(bool value)
{
    std::function<void(bool)> action;
    {
        std::lock_guard lock(mutex_);
        action = updateAutomaticallyChecksForUpdates_;
    }
    // Called outside the lock: the action publishes a new state, which may
    // reach code that sets the actions again.
    if (action)
        action(value);
}

void AppUpdateSettings::checkForUpdates()
{
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        action = checkForUpdates_;
    }
    if (action)
        action();
}

} // namespace vardun
