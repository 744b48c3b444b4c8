#pragma once

// The application's own X connection (a test program run on an X server,
// tests/support/on_display.py), for what a window manager does there, and
// a window manager that keeps silent. The including program links xcb.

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

// A window manager, on a server that has none, that says it tells the
// frames of windows to come and never does unless the test answers for
// it: its check window names itself, as a running manager's does, and
// nobody hears the questions sent to the root window. Nothing else is
// managed: windows map where they are put, without frames.
class SilentWindowManager {
public:
    SilentWindowManager() : check_(xcb_generate_id(applicationConnection()))
    {
        xcb_create_window(applicationConnection(), XCB_COPY_FROM_PARENT, check_, rootWindow(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        setProperty(check_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
        setProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
        setProperty(rootWindow(), "_NET_SUPPORTED", XCB_ATOM_ATOM, {atomNamed("_NET_REQUEST_FRAME_EXTENTS")});
    }
    ~SilentWindowManager()
    {
        xcb_delete_property(applicationConnection(), rootWindow(), atomNamed("_NET_SUPPORTING_WM_CHECK"));
        xcb_delete_property(applicationConnection(), rootWindow(), atomNamed("_NET_SUPPORTED"));
        xcb_destroy_window(applicationConnection(), check_);
        xcb_flush(applicationConnection());
    }
    SilentWindowManager(const SilentWindowManager&) = delete;
    SilentWindowManager& operator=(const SilentWindowManager&) = delete;

    // The answer a manager gives about `window`, late: the frame's left,
    // right, top and bottom, in X's pixels.
    static void answer(xcb_window_t window)
    {
        setProperty(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {2, 2, 24, 4});
    }

private:
    xcb_window_t check_;
};

} // namespace vardun::testing
