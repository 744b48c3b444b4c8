#include "app/ShellPrompts.h"

#include "app/WindowOrder.h"

#include <QApplication>
#include <QWidget>

namespace vardun {

Alert AlertAccessAuthorizationPrompt::alertFor(const AccessAuthorizationRequest& request)
{
    return {AccessAuthorizationAlert::messageText(request.network),
            QString::fromUtf8(AccessAuthorizationAlert::informativeText),
            {QString::fromUtf8(AccessAuthorizationAlert::allowButtonTitle),
             QString::fromUtf8(AccessAuthorizationAlert::denyButtonTitle)},
            AlertStyle::warning,
            {}};
}

void AlertAccessAuthorizationPrompt::ask(const AccessAuthorizationRequest& request, Answer answer)
{
    // The question may arrive while the user works elsewhere.
    if (QWidget* window = WindowOrder::shared().mainWindow())
        QApplication::alert(window);
    const int response = alerts_.runModal(alertFor(request));
    answer(response == Alert::firstButtonReturn ? AccessDecision::allow : AccessDecision::deny);
}

void AlertProxyAlertPresenter::presentError(const QString& title, const QString& message)
{
    if (!openProxiesSettings) {
        alerts_.runModal({title, message, {QStringLiteral("OK")}, AlertStyle::warning, {}});
        return;
    }
    const int response = alerts_.runModal(
        {title, message, {QStringLiteral("OK"), QStringLiteral("Proxies Settings\u2026")}, AlertStyle::warning, {}});
    if (response == Alert::firstButtonReturn + 1)
        openProxiesSettings();
}

} // namespace vardun
