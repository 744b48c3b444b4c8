#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// How the application and the helper talk: a stream socket carrying frames,
// each a 4-byte big-endian length followed by that many bytes of JSON text.
namespace vardun::helper {

// Frames longer than this end the connection: no message of the protocol
// comes near it.
inline constexpr uint32_t kMaximumFrameLength = 1 << 20;

// The helper's answer to a connection it will not serve, before closing it:
// {"rejected": reason}.
inline constexpr const char* kRejectedKey = "rejected";

// $XDG_RUNTIME_DIR/vardun/helper.sock; without a runtime folder, the same
// name in a folder of the user's own in the cache folder.
std::filesystem::path helperSocketPath();

// $XDG_STATE_HOME (or ~/.local/state)/vardun/helper/SystemProxyBackup.json:
// the helper's backup of the user's settings, which the application looks
// for at start and at quit (one left by a helper that is gone).
std::filesystem::path helperBackupPath();

// The helper's messages where no journal takes them, beside its backup
// (kHelperLogFileName in the backup's folder): the standard error of a
// helper the application started may reach nobody. Begun anew past
// kHelperLogLimit bytes when a helper opens it.
inline constexpr const char* kHelperLogFileName = "helper.log";
inline constexpr std::uintmax_t kHelperLogLimit = 1024 * 1024;
std::filesystem::path helperLogPath();

// What restores no client heard left as the user changed it (the helper's
// end after its client's, a stop, the restore at login or at a start), for
// the application to tell at its next look: a SystemProxyConfigsRestored
// completion in its coding (did one give something back, the parts left),
// beside the backup (kHelperLeftAsChangedFileName in its folder). Whoever
// tells removes it.
inline constexpr const char* kHelperLeftAsChangedFileName = "SystemProxyLeftAsChanged.json";
std::filesystem::path helperLeftAsChangedPath(const std::filesystem::path& backupFile);

// Creates the socket's folder with mode 0700 when it is missing, and checks
// that it belongs to this user and nobody else may enter it. Throws
// std::runtime_error.
void prepareSocketDirectory(const std::filesystem::path& directory);

// Writes one frame; false when the peer is gone or the write fails.
bool writeFrame(int fd, const std::string& text);

// Reads one frame. nullopt at the end of the stream, on an error or on a
// frame over the limit; `endedCleanly` tells the first from the others.
std::optional<std::string> readFrame(int fd, bool* endedCleanly = nullptr);

// A parsed frame, or nullopt when the text is no JSON.
std::optional<nlohmann::json> parseFrame(const std::string& text);

} // namespace vardun::helper
