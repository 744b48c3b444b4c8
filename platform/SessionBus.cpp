#include "platform/SessionBus.h"

#include "platform/XdgPaths.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vardun::platform {

namespace {

constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
// The address both libraries fail to connect to, never autolaunching.
constexpr const char* kDisabled = "disabled:";

// Set once, before any thread starts: whether the variable was set, and
// what the user had (empty or unset).
bool prevented = false;
std::optional<std::string> userValue;

} // namespace

std::string sessionBusAddress()
{
    if (const char* address = std::getenv(kVariable); address && *address)
        return std::strcmp(address, kDisabled) == 0 ? std::string() : std::string(address);
    const auto runtime = xdgRuntimeDir();
    if (runtime.empty())
        return {};
    const auto socket = runtime / "bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

void preventSessionBusAutolaunch()
{
    const char* address = std::getenv(kVariable);
    if ((address && *address) || !sessionBusAddress().empty())
        return;
    userValue = address ? std::optional<std::string>(address) : std::nullopt;
    ::setenv(kVariable, kDisabled, 1);
    prevented = true;
}

bool sessionBusAutolaunchPrevented()
{
    if (!prevented)
        return false;
    const char* address = std::getenv(kVariable);
    return address && std::strcmp(address, kDisabled) == 0;
}

std::optional<std::string> userSessionBusAddressVariable()
{
    if (!sessionBusAutolaunchPrevented()) {
        const char* address = std::getenv(kVariable);
        return address ? std::optional<std::string>(address) : std::nullopt;
    }
    return userValue;
}

std::vector<std::string> userEnvironment()
{
    const bool restore = sessionBusAutolaunchPrevented();
    const std::string prefix = std::string(kVariable) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (restore && std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0)
            continue;
        entries.emplace_back(*entry);
    }
    if (restore && userValue)
        entries.push_back(prefix + *userValue);
    return entries;
}

GAppLaunchContext* newUserLaunchContext()
{
    GAppLaunchContext* context = g_app_launch_context_new();
    if (sessionBusAutolaunchPrevented()) {
        if (userValue)
            g_app_launch_context_setenv(context, kVariable, userValue->c_str());
        else
            g_app_launch_context_unsetenv(context, kVariable);
    }
    return context;
}

} // namespace vardun::platform
