#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace vardun::platform {

// The address of the user's session bus: $DBUS_SESSION_BUS_ADDRESS when set
// (but "disabled:", which names none); else the address of
// $XDG_RUNTIME_DIR/bus when that socket exists; else empty. Ask before any
// connection to the session bus (Qt's QDBusConnection::sessionBus(), GLib's
// g_bus_get(), GSettings over dconf): without an address, libdbus and GLib
// start a bus of their own under X11 (dbus-launch --autolaunch), which
// outlives Vardun.
std::string sessionBusAddress();

// Where there is no session bus, sets DBUS_SESSION_BUS_ADDRESS to
// "disabled:" for this process, which libdbus and GLib take as a bus that
// cannot be reached rather than one to start: Qt connects on its own (the
// tray icon, the global menu, the accessibility bridge), and so does GLib
// for each application it launches. Call first thing in main(), before any
// thread starts.
void preventSessionBusAutolaunch();
// Whether this process's DBUS_SESSION_BUS_ADDRESS is still the one
// preventSessionBusAutolaunch() set. Programs Vardun starts get the user's
// own back: userSessionBusAddressVariable(), unset where std::nullopt.
bool sessionBusAutolaunchPrevented();
std::optional<std::string> userSessionBusAddressVariable();

// The environment of programs Vardun starts ("NAME=value" each): this
// process's, with the user's DBUS_SESSION_BUS_ADDRESS.
std::vector<std::string> userEnvironment();
// A launch context for GLib's launches (g_app_info_launch*) that gives the
// program the user's DBUS_SESSION_BUS_ADDRESS; the caller unrefs it.
GAppLaunchContext* newUserLaunchContext();

} // namespace vardun::platform
