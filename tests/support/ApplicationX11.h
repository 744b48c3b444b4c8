#pragma once

// The application's own X connection (a test program run on an X server,
// tests/support/on_display.py), for what a window manager does there. The
// including program links xcb.

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vardun::testing {

// Null off X11 (offscreen).
inline xcb_connection_t* applicationConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

inline xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(applicationConnection())).data->root;
}

inline xcb_atom_t atomNamed(const char* name)
{
    xcb_connection_t* connection = applicationConnection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

inline void setProperty(xcb_window_t window, const char* name, xcb_atom_t type,
                        const std::vector<std::uint32_t>& values)
{
    xcb_change_property(applicationConnection(), XCB_PROP_MODE_REPLACE, window, atomNamed(name), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(applicationConnection());
}

// Whether X has mapped the widget's window (it has one).
inline bool isMapped(const QWidget& window)
{
    xcb_connection_t* connection = applicationConnection();
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window.windowHandle()->winId()), nullptr);
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return mapped;
}

} // namespace vardun::testing
