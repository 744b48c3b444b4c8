#pragma once

#include "helper/protocol/HelperProtocol.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vardun::platform {

// The helper's registration, as the application reports it.
enum class HelperRegistrationStatus {
    notRegistered = 0,    // no units installed
    enabled = 1,          // the only state in which requests are sent
    requiresApproval = 2, // installed, but the user has disabled or masked them
    notFound = 3,         // the helper program is in none of the places looked at
};

// Only a helper that hangs is given up on: one that fails ends its start
// at once.
inline constexpr std::chrono::seconds kHelperStartLimit {30};
// A test setting: milliseconds that replace the application's limits on its
// helper (kHelperStartLimit, and kHelperAnswerLimit for each answer), for
// tests that start the program on a busy machine and bound their wait
// themselves.
inline constexpr const char* kHelperLimitVariable = "VARDUN_HELPER_TIMEOUT_MS";
// `limit`, or `setting` (kHelperLimitVariable's value) where it is a
// positive whole number of milliseconds, at most a day.
std::chrono::milliseconds helperLimit(std::chrono::milliseconds limit, const char* setting);
inline constexpr const char* kHelperInstallFailedMessage = "Failed to install helper";
inline constexpr const char* kHelperUninstallFailedMessage = "Failed to uninstall helper";
inline constexpr const char* kHelperApprovalMessage = "Finish setting up Helper Tool";
inline constexpr const char* kHelperApprovalText =
    "The helper has been installed, but its systemd user units are disabled or masked, so it cannot run. "
    "Click Enable to unmask and enable them.";
inline constexpr const char* kHelperNotRegisteredDetail = "The helper's systemd user units were not registered.";
// Followed by the places looked at.
inline constexpr const char* kHelperNotFoundDetail = "The helper program was not found in the application's folder.";
inline constexpr const char* kHelperUnknownStatusDetail = "The helper's systemd user units returned an unknown status.";

// What an install leaves the user to see.
struct HelperInstallOutcome {
    enum class Alert { none, approval, failure };
    Alert alert = Alert::none;
    std::string detail; // for failure; for approval, why enabling failed (empty if it did not)
};

// The helper as systemd user units: a socket that starts the helper on the
// first connection, the service it starts, and a oneshot unit wanted by
// default.target that restores a backup left behind (a power cut) at
// login. Where the user has no systemd, the application starts the helper
// itself when it needs it, and an XDG autostart entry does the restore at
// login.
class PrivilegedHelperTool {
public:
    struct CommandResult {
        int exitStatus = -1; // -1: could not run
        std::string output;  // standard output
    };
    using CommandRunner = std::function<CommandResult(const std::vector<std::string>&)>;

    struct Setup {
        // Where vardun-helper may be; the first that holds it serves, looked
        // for anew at each use.
        std::vector<std::filesystem::path> helperPrograms;
        std::filesystem::path clientProgram; // the application, the only client the helper serves
        std::filesystem::path unitFolder;    // $XDG_CONFIG_HOME/systemd/user
        bool systemdAvailable = true;
        CommandRunner run; // runs a program (systemctl) and waits for it
        // How long startHelperIfNeeded() waits for a helper that neither
        // listens nor ends.
        std::chrono::milliseconds startLimit = kHelperStartLimit;
        // $XDG_CONFIG_HOME/autostart, where the restore at login goes when
        // systemd is absent; empty: nowhere.
        std::filesystem::path autostartFolder = {};
        // The helper's messages go to the journal (defaultSinkIsJournal():
        // the helper decides as this process does). Otherwise the helper
        // writes them to `helperLog` too (helper::helperLogPath()); empty:
        // only to its standard error, the application's.
        bool helperLogsToJournal = false;
        std::filesystem::path helperLog = {};
    };

    // Vardun's own: the helper in the places of helperProgramPlaces() for
    // this program, systemd when the user has a service manager.
    static PrivilegedHelperTool& shared();
    explicit PrivilegedHelperTool(Setup setup);

    // Run by uninstall() before the units go: the application restores the
    // settings the helper replaced through it.
    std::function<void()> prepareForUninstall;

    // Asked anew at every read.
    HelperRegistrationStatus status() const;
    HelperInstallOutcome install();
    // The user's go-ahead for units they disabled or masked: unmasked, then
    // installed and enabled afresh.
    HelperInstallOutcome approve();
    // The failure's detail, or none when nothing is to be shown.
    std::optional<std::string> uninstall();
    // Where systemd is absent: starts the helper, detached, and waits until
    // it listens; false when it cannot be started, ends before listening or
    // neither listens nor ends within the start limit (or systemd should
    // have started it). First it puts the restore at login in place (the
    // XDG autostart entry), so that a helper killed with the application
    // leaves the desktop changed until the next login at the latest.
    bool startHelperIfNeeded();
    // A backup of the desktop's settings on disk: the helper's restore, run
    // and waited for, gives back what a helper that is gone left pointed at
    // Vardun (it leaves a running helper's backup to that helper, and keeps
    // one it cannot write back yet). False when it did not run: no backup,
    // or no helper. `backupFile`: helper::helperBackupPath() unless a test's.
    bool restoreLeftBackup();
    bool restoreLeftBackup(const std::filesystem::path& backupFile);
    // What the helper's restores that no client heard (its end after the
    // application's, a stop, the restore at login or at a start) left as
    // the user changed it, taken from its note beside the backup
    // (helper::helperLeftAsChangedPath()), which goes: the caller tells the
    // user. None when there is nothing to tell.
    static std::optional<helper::SystemProxyConfigsRestored> takeSettingsLeftAsChanged();
    static std::optional<helper::SystemProxyConfigsRestored> takeSettingsLeftAsChanged(
        const std::filesystem::path& backupFile);

    // Where the helper's messages (why it ended, for one) can be read on
    // this machine, as a sentence for the user.
    std::string whereHelperLogs() const;

    // The helper that serves, if any.
    std::optional<std::filesystem::path> helperProgram() const;
    // No systemd user manager: nothing is registered or can be removed, and
    // the application starts the helper when it needs it (status() reads
    // enabled while the program is there).
    bool startsHelperItself() const { return !setup_.systemdAvailable; }

    std::string socketUnit() const;
    std::string serviceUnit() const;
    std::string restoreUnit() const;
    // The XDG autostart entry that runs `vardun-helper --restore` at login,
    // or none where the helper's path cannot be written into one.
    std::optional<std::string> restoreAutostartEntry() const;
    // That entry is in the autostart folder (written by an earlier start of
    // the helper, perhaps turned off by the user): uninstall() removes it.
    bool hasRestoreAutostartEntry() const;

private:
    std::string notFoundDetail() const;

    Setup setup_;
};

// Where the helper of the program at `program` may be, in the order looked
// at: beside it (a folder holding both), where `cmake --install` puts it,
// where the build puts it.
std::vector<std::filesystem::path> helperProgramPlaces(const std::filesystem::path& program);

// Runs a program with its arguments, collecting its standard output.
PrivilegedHelperTool::CommandResult runCommand(const std::vector<std::string>& arguments);

} // namespace vardun::platform
