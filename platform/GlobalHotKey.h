#pragma once

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <memory>

namespace vardun::platform {

// What became of a combination asked for.
enum class HotKeyGrab {
    grabbed,     // held (or, for an empty combination, let go)
    taken,       // another program holds it
    noKey,       // this keyboard has no key for it
    unavailable, // the desktop has no global hot keys
};

// One key combination pressed anywhere on the desktop, whichever window has
// the keyboard. X11 lets a client grab a key on the root window; Wayland
// has no such thing for clients, and there the hot key is unavailable.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;

    // Empty when the desktop has global hot keys; else why not, for the
    // recorder to say.
    virtual QString unavailableReason() const = 0;
    // Grabs `combination` in place of the one before; an empty one lets go.
    // Anything but `grabbed` leaves nothing held.
    virtual HotKeyGrab setShortcut(QKeyCombination combination) = 0;

    // Called on the main thread at each press; a held key that repeats
    // counts once.
    std::function<void()> onActivated;
};

inline constexpr const char* kGlobalHotKeyWaylandReason = "Wayland does not let applications use global shortcuts.";
inline constexpr const char* kGlobalHotKeyNoDisplayReason = "Global shortcuts need an X11 display.";

// The X11 one where the session is X11 and its display answers; otherwise
// one that is unavailable and says so once in the log.
std::unique_ptr<GlobalHotKey> makeGlobalHotKey();
// The X11 one on `displayName` (empty: $DISPLAY); none when it cannot
// connect.
std::unique_ptr<GlobalHotKey> makeX11GlobalHotKey(const QString& displayName);
std::unique_ptr<GlobalHotKey> makeUnavailableGlobalHotKey(const QString& reason);

// The X11 key symbol of a Qt key, 0 when there is none.
unsigned int x11KeySymbol(Qt::Key key);

} // namespace vardun::platform
