#pragma once

#include "platform/PrivilegedHelperTool.h"

#include <QObject>
#include <QString>

namespace vardun {

// How the helper tool's row draws a registration status.
enum class HelperToolIconColor { secondary, green, approval };
struct HelperToolRowLook {
    QString symbol;
    HelperToolIconColor color = HelperToolIconColor::secondary;
    QString statusText;
    QString buttonTitle;
};
// A status the row does not know is drawn as not installed.
HelperToolRowLook helperToolRowLook(platform::HelperRegistrationStatus status);

// What the row's action leaves to tell the user.
struct HelperToolAlert {
    enum class Kind { none, installFailed, approval, uninstallFailed };
    Kind kind = Kind::none;
    QString detail;
};

// The helper tool's row without its widgets: the last status read, the one
// action that fits it, and the moments the status is read again (shown,
// after an action and its alert, back to an active window after having
// been inactive). Not observed in between.
class HelperToolSectionModel : public QObject {
    Q_OBJECT
public:
    explicit HelperToolSectionModel(platform::PrivilegedHelperTool& tool, QObject* parent = nullptr);

    platform::HelperRegistrationStatus status() const { return status_; }
    HelperToolRowLook look() const { return helperToolRowLook(status_); }

    // The button: install, approve or uninstall as the status shown says;
    // the status is read again afterwards.
    HelperToolAlert performAction();
    // The approval alert's own button.
    HelperToolAlert approve();
    void refresh();
    void windowActiveChanged(bool active);

signals:
    void statusChanged();

private:
    HelperToolAlert fromInstallOutcome(const platform::HelperInstallOutcome& outcome);

    platform::PrivilegedHelperTool& tool_;
    platform::HelperRegistrationStatus status_;
    bool needsRefresh_ = false;
};

} // namespace vardun
