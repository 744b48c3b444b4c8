#pragma once

#include "helper/NetworkConfigurationStore.h"
#include "helper/SystemProxyBackup.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/Logger.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vardun::helper {

// The helper: serves one client at a time on a listening socket, applies
// and restores the system proxy for it, and gives the original settings
// back when the client goes, however it goes.
//
// A restore gives back each part of the settings that still holds what the
// helper wrote and leaves the user's changes; what it left is in the reply,
// or, where no client hears it, noted beside the backup: a restore of its
// own, of another set before an apply, or one whose answer the client
// went without reading.
//
// A backup is kept until it has been written back: a restore that fails
// (its network set not found included) keeps it, in memory and on disk, to
// try again, here or at the next start; it is dropped only after a restore
// that succeeded or that found nothing to write back.
class HelperDaemon {
public:
    // `clientExecutable`: the only program whose connections are served.
    HelperDaemon(std::unique_ptr<NetworkConfigurationStore> store, BackupFile backupFile,
                 std::filesystem::path clientExecutable);

    // Restores what a previous run left in the backup file.
    void restorePersistedBackup();
    PrivilegedServiceReply perform(const PrivilegedServiceRequest& request);
    // A client is served from here until handleSessionEnded().
    void beginSession() { hasActiveSession_ = true; }
    // The client is gone: writes the originals back.
    void handleSessionEnded();
    // Accepts clients on `listenFd` until the one session ends; the exit
    // status (0).
    int serve(int listenFd);

    const std::optional<SystemProxyBackup>& heldBackup() const { return backup_; }

private:
    PrivilegedServiceReply applySystemProxySettings(const SystemProxySettings& settings);
    // Restores the held backup and drops it; on failure keeps it and throws.
    // `told`: the reply's outcome; without it (nobody hears this restore)
    // what was left as the user changed it is noted for the application.
    void restoreBackup(const char* failureMessage, SystemProxyConfigsRestored* told);
    // Notes what a restore nobody heard left as the user changed it, if
    // anything; a failure is logged.
    void noteLeftAsChanged(const SystemProxyConfigsRestored& restored);
    // The last answer, which named parts left, never reached the client.
    void noteUnheardAnswer();
    void clearBackup();
    void persistOrLog(const std::optional<SystemProxyBackup>& backup, const char* failureMessage);
    bool peerAllowed(int fd);
    void serveRequest(int fd, const std::string& frame);

    std::unique_ptr<NetworkConfigurationStore> store_;
    BackupFile backupFile_;
    std::filesystem::path clientExecutable_;
    platform::Logger logger_;
    std::optional<SystemProxyBackup> backup_;
    bool hasActiveSession_ = false;
    // The last answer where it named parts left as the user changed them,
    // until the client shows it read it (by asking again).
    std::optional<SystemProxyConfigsRestored> unheard_;
};

// The helper program: vardun-helper [--socket PATH] [--client PATH]
// [--store auto|gnome|kde|json:PATH] [--backup PATH] [--restore].
int runHelper(int argc, char** argv);

} // namespace vardun::helper
