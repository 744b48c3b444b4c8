#pragma once

#include <string>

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
// tray icon, the global menu, the accessibility bridge). Call first thing
// in main(), before any thread starts.
void preventSessionBusAutolaunch();
// Whether preventSessionBusAutolaunch() set the variable: programs Vardun
// starts get the user's environment, without it.
bool sessionBusAutolaunchPrevented();

} // namespace vardun::platform
