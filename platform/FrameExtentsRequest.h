#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMargins>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

struct xcb_connection_t;

namespace vardun::platform {

// The frame (title bar and borders) an X11 window manager is going to put
// around a top-level window, asked before the window is mapped
// (_NET_REQUEST_FRAME_EXTENTS). A window's own frame says nothing of another
// window's once it fills the screen: the manager leaves out some or all of
// it there. The manager answers by setting the window's _NET_FRAME_EXTENTS,
// which the request hears among the events of the connection that made the
// window, as Qt hands them to the native event filters.
class FrameExtentsRequest final : public QAbstractNativeEventFilter {
public:
    FrameExtentsRequest(xcb_connection_t* connection, std::uint32_t window, std::uint32_t extentsAtom,
                        std::function<void(QMargins)> answered);
    ~FrameExtentsRequest() override;
    FrameExtentsRequest(const FrameExtentsRequest&) = delete;
    FrameExtentsRequest& operator=(const FrameExtentsRequest&) = delete;

    // Takes the window manager's answer from the connection's events
    // ("xcb_generic_event_t"); every event goes on to Qt.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_connection_t* connection_; // Not owned: the application's.
    std::uint32_t window_;
    std::uint32_t extentsAtom_;
    std::function<void(QMargins)> answered_;
    // Carries the answer to the event loop, out of the event filtering, and
    // drops it when the request goes first.
    QObject answerContext_;
};

// Asks the window manager on `connection` (the application's own, whose
// events Qt hands to this thread's native event filters) for the frame of
// `window`, a top-level X window not mapped yet. `answered` is called once,
// from the event loop, with the frame (left, top, right, bottom) the manager
// told, in X's own (device) pixels, which a scaled Qt does not use, and may
// let the request go.
// Null, and `answered` never called, where the manager cannot be asked: no
// connection, no window manager, or one that does not offer the request.
std::unique_ptr<FrameExtentsRequest> requestFrameExtents(xcb_connection_t* connection, std::uint32_t window,
                                                         std::function<void(QMargins)> answered);

} // namespace vardun::platform
