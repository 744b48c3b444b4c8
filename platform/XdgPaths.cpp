#include "platform/XdgPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace vardun::platform {

namespace {

std::filesystem::path absoluteFromEnv(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules say relative values are invalid and must be ignored.
    if (value && value[0] == '/')
        return value;
    return {};
}

} // namespace

std::filesystem::path homeDirectory()
{
    if (auto home = absoluteFromEnv("HOME"); !home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path xdgConfigHome()
{
    auto p = absoluteFromEnv("XDG_CONFIG_HOME");
    return p.empty() ? homeDirectory() / ".config" : p;
}

std::filesystem::path xdgDataHome()
{
    auto p = absoluteFromEnv("XDG_DATA_HOME");
    return p.empty() ? homeDirectory() / ".local" / "share" : p;
}

std::filesystem::path xdgCacheHome()
{
    auto p = absoluteFromEnv("XDG_CACHE_HOME");
    return p.empty() ? homeDirectory() / ".cache" : p;
}

std::filesystem::path xdgRuntimeDir()
{
    return absoluteFromEnv("XDG_RUNTIME_DIR");
}

std::filesystem::path applicationSupportDirectory()
{
    return xdgDataHome() / "Vardun";
}

std::filesystem::path preferencesFile()
{
    return xdgConfigHome() / "vardun" / "preferences.json";
}

} // namespace vardun::platform
