#include "ui_common/DesktopToolFailureAlert.h"

#include <QMessageBox>

namespace vardun {

Alert desktopToolFailureAlert(const QString& messageText, const platform::DesktopToolFailure& failure)
{
    Alert alert;
    alert.messageText = messageText;
    alert.informativeText = failure.reason;
    if (!failure.command.isEmpty())
        alert.informativeText += QStringLiteral("\n\nCommand: ") + failure.command;
    alert.detailedText = failure.output;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertStyle::warning;
    return alert;
}

Alert folderOpenFailureAlert(const QString& folder, const platform::DesktopToolFailure& failure)
{
    return desktopToolFailureAlert(QStringLiteral("“%1” could not be opened.").arg(folder), failure);
}

void showFolderOpenFailure(QWidget* window, const QString& folder, const platform::DesktopToolFailure& failure)
{
    const Alert alert = folderOpenFailureAlert(folder, failure);
    auto* box = new QMessageBox(QMessageBox::Warning, alert.messageText, alert.messageText, QMessageBox::Ok, window);
    box->setInformativeText(alert.informativeText);
    box->setDetailedText(alert.detailedText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace vardun
