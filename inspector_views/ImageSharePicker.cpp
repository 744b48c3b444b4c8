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
    return targets;
}

ImageShareTarget emailShareTarget(platform::EmailWay way)
{
    ImageShareTarget email;
    email.title = QStringLiteral("Email");
    email.icon = shareTargetIcon(
        {QStringLiteral("mail-message-new"), QStringLiteral("internet-mail"), QStringLiteral("mail-send")});
    email.emailWay = way;
    return email;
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

ImageSharePicker::ImageSharePicker(const std::vector<ImageShareTarget>& applications,
                                   std::function<void(const ImageShareTarget&)> choose, QWidget* parent)
    : QMenu(parent), choose_(std::move(choose))
{
    setAccessibleName(QStringLiteral("Share"));
    for (const ImageShareTarget& target : applications)
        addTarget(target);
    if (applications.empty())
        addAction(QStringLiteral("No Applications"))->setEnabled(false);
    platform::findEmailWay(this, [this](platform::EmailWay way) { emailWayAnswered(way); });
}

void ImageSharePicker::popupBeside(const QRect& anchor, const QRect& screen)
{
    placement_.emplace(anchor, screen);
    popup(sharePickerPosition(anchor, sizeHint(), screen));
}

void ImageSharePicker::addTarget(const ImageShareTarget& target)
{
    QString text = target.title;
    QAction* item = addAction(target.icon, text.replace(u'&', QStringLiteral("&&")));
    connect(item, &QAction::triggered, this, [choose = choose_, target] { choose(target); });
}

void ImageSharePicker::emailWayAnswered(platform::EmailWay way)
{
    emailWayKnown_ = true;
    if (way != platform::EmailWay::none) {
        addSeparator();
        addTarget(emailShareTarget(way));
        // Grown while it shows: beside the image again.
        if (placement_ && isVisible()) {
            adjustSize();
            move(sharePickerPosition(placement_->first, size(), placement_->second));
        }
    }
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
