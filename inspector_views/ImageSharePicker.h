#pragma once

// "Share…" of the image view: a menu beside the image that lists, each with
// its icon, the applications the desktop opens the image's type with (the
// default one first) and "Email" when the desktop has a way to compose one
// with the image attached (asked as the menu shows, never waited for).
// Choosing one hands it the image's file; a failure to start it is told in
// an alert with its command and the reason.

#include "platform/DesktopApplications.h"
#include "platform/EmailComposer.h"

#include <QIcon>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace vardun {

class AlertPresenter;

struct ImageShareTarget {
    QString title;
    QIcon icon;
    // The application the file opens in; none for "Email".
    std::optional<platform::DesktopApplication> application;
    platform::EmailWay emailWay = platform::EmailWay::none;
};

// The applications for `mimeType` as the desktop lists them.
std::vector<ImageShareTarget> imageShareTargets(const QString& mimeType);

// "Email" by `way`.
ImageShareTarget emailShareTarget(platform::EmailWay way);

// The icon of theme names or a file's path (an application's icons): the
// first the theme or the file has; null for none.
QIcon shareTargetIcon(const QStringList& icons);

// Where a picker of `size` goes beside `anchor` (global coordinates) on
// `screen`: right of the anchor, centred on it vertically; left of it when
// the right has no room; kept on the screen.
QPoint sharePickerPosition(const QRect& anchor, const QSize& size, const QRect& screen);

// A menu of `applications` in order (a disabled "No Applications" when
// there are none), then, after a separator, "Email" once the desktop has
// answered that it has a way to compose one (platform::findEmailWay): the
// menu shows at once and the entry joins it while it shows. `choose` gets
// the one picked.
class ImageSharePicker final : public QMenu {
    Q_OBJECT

public:
    ImageSharePicker(const std::vector<ImageShareTarget>& applications,
                     std::function<void(const ImageShareTarget&)> choose, QWidget* parent);

    // Pops up at sharePickerPosition(), and goes there again when an entry
    // joins it.
    void popupBeside(const QRect& anchor, const QRect& screen);
    // Whether the desktop has answered about e-mail (the entry, when it has
    // a way, is in the menu).
    bool emailWayKnown() const { return emailWayKnown_; }

private:
    void addTarget(const ImageShareTarget& target);
    void emailWayAnswered(platform::EmailWay way);

    std::function<void(const ImageShareTarget&)> choose_;
    bool emailWayKnown_ = false;
    std::optional<std::pair<QRect, QRect>> placement_;
};

// Hands `file` to `target`. A failure to start it is told in an alert on
// `window` (null: an alert of its own): at once, or when e-mail's way
// answers later. `alerts` outlives the composition.
void shareFile(const ImageShareTarget& target, const QString& file, AlertPresenter& alerts, QWidget* window);

} // namespace vardun
