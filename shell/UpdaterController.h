#pragma once

#include "foundation/utils/Cancellable.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QObject;

namespace vardun {

// What AppUpdater needs of an update framework's standard controller and its
// updater. Linux has no such framework (packages update through the
// system), so no implementation ships; the interface keeps the wrapper
// ready for one and testable.
class UpdaterController {
public:
    enum class Property { automaticallyChecksForUpdates, lastUpdateCheckDate, canCheckForUpdates };

    virtual ~UpdaterController() = default;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual bool canCheckForUpdates() const = 0;

    // A check with the framework's own progress and result windows.
    // `sender`: the menu item that asked, or null; not owned.
    virtual void checkForUpdates(QObject* sender) = 0;

    // Calls `onChange` after every later change of `property`, on the
    // thread that changed it, until the handle is cancelled.
    virtual AnyCancellable observe(Property property, std::function<void()> onChange) = 0;
};

} // namespace vardun
