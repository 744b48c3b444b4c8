#pragma once

#include "platform/PrivilegedHelperTool.h"
#include "shell/HelperStatusMonitor.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vardun {

// How the helper tool's row draws a registration status.
enum class HelperToolIconColor { secondary, green, approval };
inline constexpr const char* kHelperToolNote = "The Helper Tool is used to override system proxy settings.";
// Where there is no systemd user manager.
inline constexpr const char* kHelperStartedByVardunNote =
    "Without a systemd user manager, Vardun starts it when needed.";
// There, once Vardun has put its restore at login in place. Two lines: the
// note does not wrap, and one line is wider than the settings pane.
inline constexpr const char* kHelperRestoreAtLoginNote =
    "Uninstall removes its restore of your proxy settings at login;\nVardun puts it back the next time it starts "
    "the helper.";
struct HelperToolRowLook {
    QString symbol;
    HelperToolIconColor color = HelperToolIconColor::secondary;
    QString statusText;
    QString buttonTitle; // empty: no button
    QString note = QString::fromLatin1(kHelperToolNote);
};
// A status the row does not know is drawn as not installed; one not read
// yet as nothing at all (no icon, text or button). `startedByVardun`: no
// systemd user manager, where nothing is registered; what "Uninstall" can
// take away there is the restore at login (`restoreAtLogin`, the autostart
// entry), and without it the row offers nothing.
HelperToolRowLook helperToolRowLook(platform::HelperRegistrationStatus status, bool startedByVardun = false,
                                    bool restoreAtLogin = false);
HelperToolRowLook helperToolRowLook(const std::optional<platform::HelperRegistrationStatus>& status,
                                    bool startedByVardun = false, bool restoreAtLogin = false);

// What the row's action leaves to tell the user.
struct HelperToolAlert {
    enum class Kind { none, installFailed, approval, uninstallFailed };
    Kind kind = Kind::none;
    QString detail;
};

// The helper tool's row without its widgets: the status as the helper's
// monitor last read it, the one action that fits it, and the moments the
// status is read again: off the main thread when the row shows and when
// its window is active again after having been inactive, at once after an
// action (which waited for systemctl anyway).
class HelperToolSectionModel : public QObject {
    Q_OBJECT
public:
    HelperToolSectionModel(platform::PrivilegedHelperTool& tool, HelperStatusMonitor& monitor,
                           QObject* parent = nullptr);

    // None until the monitor's first answer.
    std::optional<platform::HelperRegistrationStatus> status() const { return monitor_.status(); }
    HelperToolRowLook look() const
    {
        return helperToolRowLook(status(), tool_.startsHelperItself(), tool_.hasRestoreAutostartEntry());
    }

    // The button: install, approve or uninstall as the status shown says
    // (nothing where the row offers no button); the status is read again
    // afterwards.
    HelperToolAlert performAction();
    // The approval alert's own button.
    HelperToolAlert approve();
    void refresh();
    void windowActiveChanged(bool active);

signals:
    void statusChanged();

private:
    HelperToolAlert fromInstallOutcome(const platform::HelperInstallOutcome& outcome);
    // The row is drawn again where the restore at login came or went, which
    // changes no status.
    void noteRestoreAtLogin();

    platform::PrivilegedHelperTool& tool_;
    HelperStatusMonitor& monitor_;
    bool needsRefresh_ = false;
    bool restoreAtLogin_ = false;
};

} // namespace vardun
