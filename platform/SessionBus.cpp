#include "platform/SessionBus.h"

#include "platform/XdgPaths.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace vardun::platform {

namespace {

constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
// The address both libraries fail to connect to, never autolaunching.
constexpr const char* kDisabled = "disabled:";

// Set once, before any thread starts.
bool prevented = false;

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
    ::setenv(kVariable, kDisabled, 1);
    prevented = true;
}

bool sessionBusAutolaunchPrevented()
{
    return prevented;
}

} // namespace vardun::platform
