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

void SystemProxyErrorAlert::showUpdateError(const std::exception_ptr& error)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [error] { showUpdateError(error); }, Qt::QueuedConnection);
        return;
    }
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = QStringLiteral("Unable to update system proxy settings");
    alert.informativeText = errorDescription(error);
    const bool offersSettings = isHelperTimeOut(error) && openHelperSettings();
    alert.buttons = offersSettings ? QStringList {QStringLiteral("Open Settings"), QStringLiteral("OK")}
                                   : QStringList {QStringLiteral("OK")};
    const int response = AlertPresenter::shared().runModal(alert);
    if (offersSettings && response == Alert::firstButtonReturn)
        openHelperSettings()();
}

} // namespace vardun
