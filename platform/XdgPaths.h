#pragma once

#include <filesystem>

namespace vardun::platform {

// The per-user locations of the XDG base directories, read from the
// environment each call (tests point them at temporary folders).
std::filesystem::path homeDirectory();
std::filesystem::path xdgConfigHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path xdgDataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path xdgCacheHome();  // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR when set and absolute; empty otherwise.
std::filesystem::path xdgRuntimeDir();

// $XDG_DATA_HOME/Vardun: CA files, custom filters, the browser profile.
std::filesystem::path applicationSupportDirectory();
// $XDG_CONFIG_HOME/vardun/preferences.json
std::filesystem::path preferencesFile();

} // namespace vardun::platform
