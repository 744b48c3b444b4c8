#include "shell/SystemProxyErrorAlert.h"

#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyKeeper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vardun {

namespace {

std::function<void(const QString&)>& openSettingsPane()
{
    static std::function<void(const QString&)> open;
    return open;
}

// Alerts show on the main thread: called on another, `again` is queued
// there and the answer is true.
bool queuedToMainThread(std::function<void()> again)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return false;
    QMetaObject::invokeMethod(application, std::move(again), Qt::QueuedConnection);
    return true;
}

bool leftAsChanged(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::SystemProxyConfiguratorError& failure) {
        return failure.kind() == platform::SystemProxyConfiguratorError::Kind::leftAsChanged;
    } catch (...) {
    }
    return false;
}

} // namespace

bool SystemProxyErrorAlert::showIfLeftAsChanged(AlertPresenter& alerts, const std::exception_ptr& error)
{
    if (!leftAsChanged(error))
        return false;
    showUpdateError(alerts, error);
    return true;
}

void SystemProxyErrorAlert::showLeftAsChanged(AlertPresenter& alerts,
                                              const std::optional<helper::SystemProxyConfigsRestored>& restored)
{
    if (restored && !restored->leftAsChanged.empty())
        showUpdateError(alerts, std::make_exception_ptr(platform::SystemProxyConfiguratorError::leftAsChanged(
                                    restored->leftAsChanged, restored->didRestore)));
}

std::optional<QString> SystemProxyErrorAlert::settingsPaneMending(const std::exception_ptr& error)
{
    const QString general = QStringLiteral("general");
    const QString proxies = QStringLiteral("proxies");
    try {
        std::rethrow_exception(error);
    } catch (const SystemProxyControllerError& failure) {
        switch (failure.kind()) {
        case SystemProxyControllerError::Kind::helperToolUnavailable:
            return general;
        case SystemProxyControllerError::Kind::httpProxyNotListening:
        case SystemProxyControllerError::Kind::invalidHTTPProxySettings:
            return proxies;
        case SystemProxyControllerError::Kind::systemProxyUnavailable:
            return std::nullopt;
        }
    } catch (const platform::SystemProxyConfiguratorError& failure) {
        // A lost or refused session and the helper's own failures are not
        // the helper's installation.
        if (failure.kind() == platform::SystemProxyConfiguratorError::Kind::timedOut && failure.mendedInSettings())
            return general;
    } catch (const platform::HelperSessionError&) {
        return general;
    } catch (...) {
    }
    return std::nullopt;
}

void SystemProxyErrorAlert::setOpenSettingsPane(std::function<void(const QString& pane)> open)
{
    openSettingsPane() = std::move(open);
}

void SystemProxyErrorAlert::showUpdateError(AlertPresenter& alerts, const std::exception_ptr& error)
{
    if (queuedToMainThread([&alerts, error] { showUpdateError(alerts, error); }))
        return;
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = QStringLiteral("Unable to update system proxy settings");
    alert.informativeText = errorDescription(error);
    if (leftAsChanged(error)) {
        // The restore did what it could: the rest is the user's own change.
        alert.style = AlertStyle::warning;
        alert.messageText = QString::fromLatin1(platform::kSettingsLeftAsChangedTitle);
    }
    const std::optional<QString> pane = openSettingsPane() ? settingsPaneMending(error) : std::nullopt;
    alert.buttons = pane ? QStringList {QStringLiteral("Open Settings"), QStringLiteral("OK")}
                         : QStringList {QStringLiteral("OK")};
    const int response = alerts.runModal(alert);
    // The alert may have outlived what opens the settings (a quit).
    if (pane && response == Alert::firstButtonReturn && openSettingsPane())
        openSettingsPane()(*pane);
}

void SystemProxyErrorAlert::showStalePort(AlertPresenter& alerts, quint16 oldPort, quint16 newPort)
{
    if (queuedToMainThread([&alerts, oldPort, newPort] { showStalePort(alerts, oldPort, newPort); }))
        return;
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = QStringLiteral("The system proxy still points at port %1").arg(oldPort);
    alert.informativeText =
        QStringLiteral("Vardun now listens on port %1, and nothing answers on port %2. The desktop's proxy settings "
                       "were not set by Vardun, so they are left as they are: change them to port %1, or choose "
                       "\"Use as System Proxy\" in the Proxy menu.")
            .arg(newPort)
            .arg(oldPort);
    alert.buttons = QStringList {QStringLiteral("OK")};
    alerts.runModal(alert);
}

void SystemProxyErrorAlert::showHelperKeepsEnding(AlertPresenter& alerts, const QString& whereItLogs)
{
    if (queuedToMainThread([&alerts, whereItLogs] { showHelperKeepsEnding(alerts, whereItLogs); }))
        return;
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = QString::fromLatin1(kHelperKeepsEndingTitle);
    alert.informativeText = QString::fromLatin1(kHelperKeepsEndingText) + QLatin1Char(' ') + whereItLogs;
    alert.buttons = QStringList {QStringLiteral("OK")};
    alerts.runModal(alert);
}

} // namespace vardun
