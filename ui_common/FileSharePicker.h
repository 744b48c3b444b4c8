#pragma once

// The Linux form of a sharing picker for one file: a menu that lists, each
// with its icon, the applications the desktop opens the file's type with
// (the default one first) and "Email" when the desktop has a way to compose
// one with the file attached (asked as the menu shows, never waited for).
// Choosing one hands it the file; a failure to start it is told in an alert
// with the reason and its command, and what the program wrote in the
// alert's details.

#include "platform/DesktopApplications.h"
#include "platform/EmailComposer.h"

#include <QIcon>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vardun {

class AlertPresenter;

struct FileShareTarget {
    QString title;
    QIcon icon;
    // The application the file opens in; none for "Email".
    std::optional<platform::DesktopApplication> application;
    platform::EmailWay emailWay = platform::EmailWay::none;
};

// The applications for `mimeType` as the desktop lists them.
std::vector<FileShareTarget> fileShareTargets(const QString& mimeType);

// "Email" by `way`.
FileShareTarget emailShareTarget(platform::EmailWay way);

// The icon of theme names or a file's path (an application's icons): the
// first the theme or the file has; null for none.
QIcon shareTargetIcon(const QStringList& icons);

// Where a picker of `size` goes beside `anchor` (global coordinates) on
// `screen`: right of the anchor, centred on it vertically; left of it when
// the right has no room; kept on the screen.
QPoint sharePickerPosition(const QRect& anchor, const QSize& size, const QRect& screen);

// Where a picker of `size` goes below `anchor` (a button) on `screen`: under
// it, its left edges lined up; above it when below has no room; kept on the
// screen.
QPoint sharePickerPositionBelow(const QRect& anchor, const QSize& size, const QRect& screen);

// A menu of `applications` in order (a disabled "No Applications" when
// there are none), then, after a separator, "Email" once the desktop has
// answered that it has a way to compose one (platform::findEmailWay): the
// menu shows at once and the entry joins it while it shows. `choose` gets
// the one picked.
class FileSharePicker final : public QMenu {
    Q_OBJECT

public:
    FileSharePicker(const std::vector<FileShareTarget>& applications,
                    std::function<void(const FileShareTarget&)> choose, QWidget* parent);

    // Pop up at sharePickerPosition() or sharePickerPositionBelow(), and go
    // there again when an entry joins the menu.
    void popupBeside(const QRect& anchor, const QRect& screen);
    void popupBelow(const QRect& anchor, const QRect& screen);
    // Whether the desktop has answered about e-mail (the entry, when it has
    // a way, is in the menu).
    bool emailWayKnown() const { return emailWayKnown_; }

private:
    using Placement = std::function<QPoint(const QSize&)>;

    void popupAt(Placement placement);
    void addTarget(const FileShareTarget& target);
    void emailWayAnswered(platform::EmailWay way);

    std::function<void(const FileShareTarget&)> choose_;
    bool emailWayKnown_ = false;
    Placement placement_;
};

// Hands `file` to `target`. A failure to start it is told in an alert over
// the window `asker` (the widget the user shared from) is in when the
// failure is known (lateAlertWindow): at once, or when e-mail's way answers
// later. `alerts` outlives the composition.
void shareFile(const FileShareTarget& target, const QString& file, AlertPresenter& alerts, QWidget* asker);

} // namespace vardun
