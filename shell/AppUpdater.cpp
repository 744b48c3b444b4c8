#include "shell/AppUpdater.h"

namespace vardun {

namespace {

// The application's information entries. A Linux package carries no update
// configuration: the system's package manager updates Vardun.
QVariantMap applicationInfo()
{
    return {};
}

} // namespace

AppUpdater::AppUpdater(AppUpdateSettings& appUpdateSettings) : AppUpdater(appUpdateSettings, applicationInfo(), nullptr)
{
}

AppUpdater::AppUpdater(AppUpdateSettings& appUpdateSettings, const QVariantMap& info, ControllerFactory makeController)
    : appUpdateSettings_(appUpdateSettings)
    , self_(std::make_shared<AppUpdater*>(this))
    , logger_(platform::LogCategory::updater)
{
    if (isConfigured(info) && makeController)
        updaterController_ = makeController();
    if (!updaterController_) {
        // Entries that are there but unusable are a broken build; no entries
        // at all is how Linux packages are, and not worth an error.
        if (info.contains(QLatin1String(feedURLKey)) || info.contains(QLatin1String(publicKeyKey)))
            logger_.error("Updater disabled: the update feed address or the public signing key is missing");
        else
            logger_.notice(notConfiguredMessage);
    }

    std::weak_ptr<AppUpdater*> weak = self_;
    appUpdateSettings_.setActions(
        [weak](bool value) {
            if (auto self = weak.lock())
                (*self)->setAutomaticallyChecksForUpdates(value);
        },
        [weak] {
            if (auto self = weak.lock())
                (*self)->checkForUpdates(nullptr);
        });

    if (updaterController_) {
        using Property = UpdaterController::Property;
        for (auto property :
             {Property::automaticallyChecksForUpdates, Property::lastUpdateCheckDate, Property::canCheckForUpdates}) {
            observations_.push_back(updaterController_->observe(property, [weak] {
                if (auto self = weak.lock())
                    (*self)->refreshState();
            }));
        }
    }
    refreshState();
}

AppUpdater::~AppUpdater()
{
    self_.reset();
}

bool AppUpdater::isConfigured()
{
    return isConfigured(applicationInfo());
}

bool AppUpdater::isConfigured(const QVariantMap& info)
{
    for (const char* key : {feedURLKey, publicKeyKey}) {
        const auto entry = info.value(QLatin1String(key));
        if (entry.typeId() != QMetaType::QString || !isUsableEntry(entry.toString()))
            return false;
    }
    return true;
}

bool AppUpdater::isUsableEntry(const QString& value)
{
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && !trimmed.contains(QLatin1String("$("));
}

void AppUpdater::checkForUpdates(QObject* sender)
{
    if (!updaterController_) {
        logger_.notice(notConfiguredMessage);
        return;
    }
    updaterController_->checkForUpdates(sender);
    refreshState();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool value)
{
    if (!updaterController_)
        return;
    updaterController_->setAutomaticallyChecksForUpdates(value);
    refreshState();
}

void AppUpdater::refreshState()
{
    if (!updaterController_) {
        appUpdateSettings_.updateState(false, std::nullopt, false, false);
        return;
    }
    appUpdateSettings_.updateState(updaterController_->automaticallyChecksForUpdates(),
                                   updaterController_->lastUpdateCheckDate(), updaterController_->canCheckForUpdates(),
                                   true);
}

bool AppUpdater::canCheckForUpdates() const
{
    return updaterController_ && updaterController_->canCheckForUpdates();
}

} // namespace vardun
