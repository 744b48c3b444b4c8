#include "inspector_views/ImageSharePicker.h"

#include "foundation/alerts/Alert.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace vardun {

namespace {

void tellFailure(AlertPresenter& alerts, QWidget* window, const QString& title, const QString& command,
                 const QString& reason)
{
    Alert alert;
    alert.messageText = QStringLiteral("“%1” could not be started.").arg(title);
    alert.informativeText = reason + QStringLiteral("\n\nCommand: ") + command;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertStyle::warning;
    if (window)
        alerts.beginSheet(alert, window, [](AlertResult) {});
    else
        alerts.runModal(alert);
}

} // namespace

QIcon shareTargetIcon(const QStringList& icons)
{
    for (const QString& icon : icons) {
        if (icon.startsWith(u'/')) {
            if (QFileInfo(icon).isFile())
                return QIcon(icon);
        } else if (QIcon::hasThemeIcon(icon)) {
            return QIcon::fromTheme(icon);
        }
    }
    return {};
}

std::vector<ImageShareTarget> imageShareTargets(const QString& mimeType)
{
    std::vector<ImageShareTarget> targets;
    for (platform::DesktopApplication& application : platform::applicationsForMimeType(mimeType)) {
        ImageShareTarget target;
        target.title = application.name();
        target.icon = shareTargetIcon(application.icons());
        target.application = std::move(application);
        targets.push_back(std::move(target));
    }
    if (const platform::EmailWay way = platform::availableEmailWay(); way != platform::EmailWay::none) {
        ImageShareTarget email;
        email.title = QStringLiteral("Email");
        email.icon = shareTargetIcon(
            {QStringLiteral("mail-message-new"), QStringLiteral("internet-mail"), QStringLiteral("mail-send")});
        email.emailWay = way;
        targets.push_back(std::move(email));
    }
    return targets;
}

QPoint sharePickerPosition(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int x = anchor.right() + 1;
    if (x + size.width() > screen.right() + 1 && anchor.left() - size.width() >= screen.left())
        x = anchor.left() - size.width();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    int y = anchor.top() + (anchor.height() - size.height()) / 2;
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

QMenu* makeSharePicker(const std::vector<ImageShareTarget>& targets,
                       std::function<void(const ImageShareTarget&)> choose, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Share"));
    bool applications = false;
    for (const ImageShareTarget& target : targets) {
        if (!target.application && applications)
            menu->addSeparator();
        applications = applications || target.application.has_value();
        QString text = target.title;
        QAction* item = menu->addAction(target.icon, text.replace(u'&', QStringLiteral("&&")));
        QObject::connect(item, &QAction::triggered, menu, [choose, target] { choose(target); });
    }
    if (targets.empty())
        menu->addAction(QStringLiteral("No Applications"))->setEnabled(false);
    return menu;
}

void shareFile(const ImageShareTarget& target, const QString& file, AlertPresenter& alerts, QWidget* window)
{
    if (target.application) {
        if (const std::optional<QString> why = target.application->open(file))
            tellFailure(alerts, window, target.title, target.application->commandLine(), *why);
        return;
    }
    QPointer<QWidget> owner(window);
    platform::composeEmail(target.emailWay, file,
                           [&alerts, owner, title = target.title](const platform::EmailFailure& failure) {
                               tellFailure(alerts, owner, title, failure.command, failure.reason);
                           });
}

} // namespace vardun
