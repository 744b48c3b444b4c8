#include "platform/GlobalHotKey.h"

#include "platform/Logger.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <optional>
#include <cstdlib>
#include <vector>

namespace vardun::platform {

namespace {

Logger& hotKeyLog()
{
    static Logger logger(LogCategory::defaultCategory);
    return logger;
}

class UnavailableGlobalHotKey final : public GlobalHotKey {
public:
    explicit UnavailableGlobalHotKey(QString reason) : reason_(std::move(reason)) {}
    QString unavailableReason() const override { return reason_; }
    HotKeyGrab setShortcut(QKeyCombination combination) override
    {
        if (combination.key() != Qt::Key_unknown && combination.key() != Qt::Key(0) && !logged_) {
            logged_ = true;
            hotKeyLog().notice(QStringLiteral("The global shortcut is unavailable: ") + reason_);
        }
        return HotKeyGrab::unavailable;
    }

private:
    QString reason_;
    bool logged_ = false;
};

// Lock and NumLock must not stop the combination: each is grabbed with
// and without them.
constexpr uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

class X11GlobalHotKey final : public GlobalHotKey {
public:
    X11GlobalHotKey(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection)
        , root_(root)
        , symbols_(xcb_key_symbols_alloc(connection))
        , notifier_(xcb_get_file_descriptor(connection), QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { readEvents(); });
    }
    ~X11GlobalHotKey() override
    {
        release();
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    QString unavailableReason() const override { return {}; }

    HotKeyGrab setShortcut(QKeyCombination combination) override
    {
        release();
        if (combination.key() == Qt::Key_unknown || combination.key() == Qt::Key(0))
            return HotKeyGrab::grabbed;
        const unsigned int symbol = x11KeySymbol(combination.key());
        xcb_keycode_t* codes = symbol ? xcb_key_symbols_get_keycode(symbols_, symbol) : nullptr;
        if (!codes || codes[0] == XCB_NO_SYMBOL) {
            std::free(codes);
            return HotKeyGrab::noKey;
        }
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        const uint16_t modifiers = x11Modifiers(combination.keyboardModifiers());
        std::vector<xcb_void_cookie_t> cookies;
        for (uint16_t ignored : kIgnoredModifiers)
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, modifiers | ignored, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool grabbed = true;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                grabbed = false;
                std::free(error);
            }
        }
        keycode_ = code;
        modifiers_ = modifiers;
        if (!grabbed) {
            // Another program holds it (BadAccess): none of it stays ours.
            release();
            hotKeyLog().notice("The global shortcut is taken by another program.");
        }
        xcb_flush(connection_);
        // The checks may have read key presses into the queue already.
        readEvents();
        return grabbed ? HotKeyGrab::grabbed : HotKeyGrab::taken;
    }

private:
    void release()
    {
        if (keycode_ == 0)
            return;
        for (uint16_t ignored : kIgnoredModifiers)
            xcb_ungrab_key(connection_, keycode_, root_, modifiers_ | ignored);
        // A round trip, not just a flush: the server serves each client in
        // its own order, and another program asking for the combination
        // right after we let go must find it free.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        keycode_ = 0;
    }

    void readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const uint8_t type = event->response_type & ~0x80;
            if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                const uint16_t state = press->state
                                       & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
                if (keycode_ != 0 && press->detail == keycode_ && state == modifiers_) {
                    // A held key repeats: the server sends each repeat as a
                    // release and a press of the same time (we never ask for
                    // detectable auto-repeat). Toggling on each would make
                    // the window flicker.
                    const bool repeat = releasedAt_ && *releasedAt_ == press->time;
                    if (!repeat && onActivated)
                        onActivated();
                }
            } else if (type == XCB_KEY_RELEASE) {
                // The modifiers may be let go first: the key alone ends it.
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                if (keycode_ != 0 && release->detail == keycode_)
                    releasedAt_ = release->time;
            } else if (type == XCB_MAPPING_NOTIFY) {
                xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
    QSocketNotifier notifier_;
    xcb_keycode_t keycode_ = 0;
    uint16_t modifiers_ = 0;
    std::optional<xcb_timestamp_t> releasedAt_;
};

} // namespace

unsigned int x11KeySymbol(Qt::Key key)
{
    const int code = static_cast<int>(key);
    // Latin-1's printable keys share their codes with X11's key symbols,
    // which name letters in lower case.
    if (code >= Qt::Key_A && code <= Qt::Key_Z)
        return static_cast<unsigned int>(code - Qt::Key_A + 'a');
    if (code >= Qt::Key_Space && code <= Qt::Key_AsciiTilde)
        return static_cast<unsigned int>(code);
    if (code >= Qt::Key_F1 && code <= Qt::Key_F35)
        return 0xffbeu + static_cast<unsigned int>(code - Qt::Key_F1);
    static constexpr std::array<std::pair<Qt::Key, unsigned int>, 17> kSpecial {{
        {Qt::Key_Escape, 0xff1b},
        {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backspace, 0xff08},
        {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d},
        {Qt::Key_Insert, 0xff63},
        {Qt::Key_Delete, 0xffff},
        {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},
        {Qt::Key_Home, 0xff50},
        {Qt::Key_End, 0xff57},
        {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},
        {Qt::Key_Right, 0xff53},
        {Qt::Key_Down, 0xff54},
        {Qt::Key_PageUp, 0xff55},
        {Qt::Key_PageDown, 0xff56},
    }};
    for (const auto& [qtKey, symbol] : kSpecial)
        if (qtKey == key)
            return symbol;
    return 0;
}

std::unique_ptr<GlobalHotKey> makeUnavailableGlobalHotKey(const QString& reason)
{
    return std::make_unique<UnavailableGlobalHotKey>(reason);
}

std::unique_ptr<GlobalHotKey> makeX11GlobalHotKey(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11GlobalHotKey>(connection, screens.data->root);
}

std::unique_ptr<GlobalHotKey> makeGlobalHotKey()
{
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    if (sessionType == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return makeUnavailableGlobalHotKey(QString::fromLatin1(kGlobalHotKeyWaylandReason));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return makeUnavailableGlobalHotKey(QString::fromLatin1(kGlobalHotKeyNoDisplayReason));
    if (auto hotKey = makeX11GlobalHotKey({}))
        return hotKey;
    return makeUnavailableGlobalHotKey(QString::fromLatin1(kGlobalHotKeyNoDisplayReason));
}

} // namespace vardun::platform
