#include "ui_common/FileSharePicker.h"

#include "foundation/alerts/Alert.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/DesktopToolFailureAlert.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace vardun {

namespace {

void tellFailure(AlertPresenter& alerts, const QWidget* asker, const QString& title, const QString& command,
                 const QString& reason, const QString& output = {})
{
    const Alert alert = desktopToolFailureAlert(QStringLiteral("“%1” could not be started.").arg(title),
                                                {command, reason, output});
    if (QWidget* window = lateAlertWindow(asker))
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

std::vector<FileShareTarget> fileShareTargets(const QString& mimeType)
{
    std::vector<FileShareTarget> targets;
    for (platform::DesktopApplication& application : platform::applicationsForMimeType(mimeType)) {
        FileShareTarget target;
        target.title = application.name();
        target.icon = shareTargetIcon(application.icons());
        target.application = std::move(application);
        targets.push_back(std::move(target));
    }
    return targets;
}

FileShareTarget emailShareTarget(platform::EmailWay way)
{
    FileShareTarget email;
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
    return keptOnScreen(QRect(QPoint(x, anchor.top() + (anchor.height() - size.height()) / 2), size), screen);
}

QPoint sharePickerPositionBelow(const QRect& anchor, const QSize& size, const QRect& screen)
{
    int y = anchor.bottom() + 1;
    if (y + size.height() > screen.bottom() + 1 && anchor.top() - size.height() >= screen.top())
        y = anchor.top() - size.height();
    return keptOnScreen(QRect(QPoint(anchor.left(), y), size), screen);
}

FileSharePicker::FileSharePicker(const std::vector<FileShareTarget>& applications,
                                 std::function<void(const FileShareTarget&)> choose, QWidget* parent)
    : QMenu(parent), choose_(std::move(choose))
{
    setAccessibleName(QStringLiteral("Share"));
    for (const FileShareTarget& target : applications)
        addTarget(target);
    if (applications.empty())
        addAction(QStringLiteral("No Applications"))->setEnabled(false);
    platform::findEmailWay(this, [this](platform::EmailWay way) { emailWayAnswered(way); });
}

void FileSharePicker::popupBeside(const QRect& anchor, const QRect& screen)
{
    popupAt([anchor, screen](const QSize& size) { return sharePickerPosition(anchor, size, screen); });
}

void FileSharePicker::popupBelow(const QRect& anchor, const QRect& screen)
{
    popupAt([anchor, screen](const QSize& size) { return sharePickerPositionBelow(anchor, size, screen); });
}

void FileSharePicker::popupAt(Placement placement)
{
    placement_ = std::move(placement);
    popup(placement_(sizeHint()));
}

void FileSharePicker::addTarget(const FileShareTarget& target)
{
    QString text = target.title;
    QAction* item = addAction(target.icon, text.replace(u'&', QStringLiteral("&&")));
    connect(item, &QAction::triggered, this, [choose = choose_, target] { choose(target); });
}

void FileSharePicker::emailWayAnswered(platform::EmailWay way)
{
    emailWayKnown_ = true;
    if (way != platform::EmailWay::none) {
        addSeparator();
        addTarget(emailShareTarget(way));
        // Grown while it shows: where it was asked to be again.
        if (placement_ && isVisible()) {
            adjustSize();
            move(placement_(size()));
        }
    }
}

void shareFile(const FileShareTarget& target, const QString& file, AlertPresenter& alerts, QWidget* asker)
{
    if (target.application) {
        if (const std::optional<QString> why = target.application->open(file))
            tellFailure(alerts, asker, target.title, target.application->commandLine(), *why);
        return;
    }
    QPointer<QWidget> owner(asker);
    platform::composeEmail(target.emailWay, file,
                           [&alerts, owner, title = target.title](const platform::EmailFailure& failure) {
                               tellFailure(alerts, owner, title, failure.command, failure.reason, failure.output);
                           });
}

} // namespace vardun
