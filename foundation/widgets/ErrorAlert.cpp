#include "foundation/widgets/ErrorAlert.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/AlertExtensions.h"

#include <QObject>
#include <QWidget>

namespace vardun {

Alert makeErrorAlert(const std::exception_ptr& error)
{
    Alert alert;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const ErrorAlertContent content = errorAlertContent(e);
        alert.messageText = content.title;
        alert.informativeText = content.message.value_or(QString());
    } catch (...) {
        alert.messageText = errorDescription(error);
    }
    alert.buttons = {QObject::tr("OK")};
    return alert;
}

Alert makeFileWriteFailureAlert(const QString& message, const QString& path, const std::exception_ptr& error)
{
    return {message,
            path + QStringLiteral("\n\n") + errorDescription(error),
            {QStringLiteral("OK")},
            AlertStyle::critical,
            {}};
}

void showErrorAlert(AlertPresenter& alerts, const std::exception_ptr& error, QWidget* window)
{
    const Alert alert = makeErrorAlert(error);
    if (window)
        alerts.beginSheet(alert, window, [](AlertResult) {});
    else
        alerts.runModal(alert);
}

} // namespace vardun
