#include "platform/FrameExtentsRequest.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vardun::platform {

namespace {

template <typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply<Reply>>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The 32-bit values of `window`'s property `property` of `type`.
std::vector<std::uint32_t> property32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type)
{
    // Far more than the window manager's list of what it supports holds.
    constexpr std::uint32_t kLongest = 4096;
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, kLongest), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A window manager runs on `root`'s screen (its check window names itself,
// as one left behind by a manager that ended does not), and it offers
// `request`.
bool managerOffers(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return false;
    const std::vector<std::uint32_t> manager = property32(connection, root, check, XCB_ATOM_WINDOW);
    if (manager.size() != 1 || property32(connection, manager[0], check, XCB_ATOM_WINDOW) != manager)
        return false;
    const std::vector<std::uint32_t> offered = property32(connection, root, supported, XCB_ATOM_ATOM);
    return std::find(offered.begin(), offered.end(), request) != offered.end();
}

} // namespace

FrameExtentsRequest::FrameExtentsRequest(xcb_connection_t* connection, std::uint32_t window, std::uint32_t extentsAtom,
                                         std::function<void(QMargins)> answered)
    : connection_(connection), window_(window), extentsAtom_(extentsAtom), answered_(std::move(answered))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameExtentsRequest::~FrameExtentsRequest()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool FrameExtentsRequest::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
    if (!answered_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (change->window != window_ || change->atom != extentsAtom_ || change->state != XCB_PROPERTY_NEW_VALUE)
        return false;
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> extents = property32(connection_, window_, extentsAtom_, XCB_ATOM_CARDINAL);
    if (extents.size() != 4)
        return false;
    const QMargins frame(static_cast<int>(extents[0]), static_cast<int>(extents[2]), static_cast<int>(extents[1]),
                         static_cast<int>(extents[3]));
    QMetaObject::invokeMethod(
        &answerContext_, [answered = std::exchange(answered_, {}), frame] { answered(frame); }, Qt::QueuedConnection);
    return false;
}

std::unique_ptr<FrameExtentsRequest> requestFrameExtents(xcb_connection_t* connection, std::uint32_t window,
                                                         std::function<void(QMargins)> answered)
{
    if (!connection || xcb_connection_has_error(connection) || !window || !QCoreApplication::instance())
        return nullptr;
    const ReplyPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (!geometry || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE
        || !managerOffers(connection, geometry->root, request))
        return nullptr;
    // The window hears its property changes (Qt's own do already), before
    // the question goes, so that the answer is heard.
    const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes)
        return nullptr;
    if (!(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const std::uint32_t events[] = {attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, events);
    }
    auto pending = std::make_unique<FrameExtentsRequest>(connection, window, extents, std::move(answered));
    xcb_client_message_event_t question {};
    question.response_type = XCB_CLIENT_MESSAGE;
    question.format = 32;
    question.window = window;
    question.type = request;
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&question));
    xcb_flush(connection);
    return pending;
}

} // namespace vardun::platform
