#include "shell/SystemProxyErrorAlert.h"

#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "platform/SystemProxyConfigurator.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vardun {

namespace {

std::function<void()>& openHelperSettings()
{
    static std::function<void()> open;
    return open;
}

bool isHelperTimeOut(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::SystemProxyConfiguratorError& failure) {
        return failure.kind() == platform::SystemProxyConfiguratorError::Kind::timedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

void SystemProxyErrorAlert::setOpenHelperSettings(std::function<void()> open)
{
    openHelperSettings() = std::move(open);
}

void SystemProxyErrorAlert::showUpdateError(AlertPresenter& alerts, const std::exception_ptr& error)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [&alerts, error] { showUpdateError(alerts, error); }, Qt::QueuedConnection);
        return;
    }
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = QStringLiteral("Unable to update system proxy settings");
    alert.informativeText = errorDescription(error);
    const bool offersSettings = isHelperTimeOut(error) && openHelperSettings();
    alert.buttons = offersSettings ? QStringList {QStringLiteral("Open Settings"), QStringLiteral("OK")}
                                   : QStringList {QStringLiteral("OK")};
    const int response = alerts.runModal(alert);
    if (offersSettings && response == Alert::firstButtonReturn)
        openHelperSettings()();
}

} // namespace vardun

namespace vardun {

void SystemProxyErrorAlert::showStalePort(AlertPresenter& alerts, quint16 oldPort, quint16 newPort)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [&alerts, oldPort, newPort] { showStalePort(alerts, oldPort, newPort); },
            Qt::QueuedConnection);
        return;
    }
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

} // namespace vardun
