#pragma once

#include "foundation/utils/Subject.h"

#include <QDateTime>

#include <functional>
#include <mutex>
#include <optional>

namespace vardun {

// The model of the update section of the settings window: the updater's
// state as last published, and the two actions the section runs. The
// section shows updating as not available while `isAvailable` is false.
class AppUpdateSettings {
public:
    struct State {
        bool automaticallyChecksForUpdates = false;
        std::optional<QDateTime> lastUpdateCheckDate;
        bool canCheckForUpdates = false;
        bool isAvailable = false;

        bool operator==(const State&) const = default;
    };

    AppUpdateSettings() = default;
    AppUpdateSettings(const AppUpdateSettings&) = delete;
    AppUpdateSettings& operator=(const AppUpdateSettings&) = delete;

    // Stores what the section calls when the user switches automatic checks
    // and when the user asks for a check; replaces earlier actions.
    void setActions(std::function<void(bool)> updateAutomaticallyChecksForUpdates,
                    std::function<void()> checkForUpdates);

    // Publishes the updater's state to the section.
    void updateState(bool automaticallyChecksForUpdates, std::optional<QDateTime> lastUpdateCheckDate,
                     bool canCheckForUpdates, bool isAvailable);

    State state() const { return state_.value(); }
    // The current state at once, then every published one.
    Publisher<State> statePublisher() const { return state_.publisher(); }

    // What the section calls: the stored actions, or nothing without them.
    void setAutomaticallyChecksForUpdates(bool value);
    void checkForUpdates();

private:
    mutable std::mutex mutex_;
    std::function<void(bool)> updateAutomaticallyChecksForUpdates_;
    std::function<void()> checkForUpdates_;
    CurrentValueSubject<State> state_ {State {}};
};

} // namespace vardun
