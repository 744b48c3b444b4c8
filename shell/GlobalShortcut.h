#pragma once

#include "foundation/utils/Subject.h"
#include "platform/GlobalHotKey.h"

#include <QKeyCombination>
#include <QString>

#include <functional>
#include <memory>

namespace vardun {

inline constexpr const char* kGlobalShortcutTakenNote = "This shortcut is in use by another application.";
inline constexpr const char* kGlobalShortcutNoKeyNote = "This keyboard has no key for this shortcut.";
inline constexpr const char* kGlobalShortcutNeedsModifierNote =
    "A shortcut needs Ctrl, Alt or Super, or a function key.";

// The shortcut that shows or hides Vardun from anywhere (the application
// delegate hands it the first combination of Keys::toggleVardun whenever
// the key changes), held on the desktop's hot key, with what the General
// pane says about it.
class GlobalShortcut {
public:
    struct State {
        // Why the desktop has no global shortcuts (the recorder is off);
        // empty where it has them.
        QString unavailableReason;
        // Why the recorded combination does not work; empty when it does or
        // none is recorded.
        QString note;

        bool operator==(const State&) const = default;
    };

    // `onActivated` runs at each press.
    GlobalShortcut(std::unique_ptr<platform::GlobalHotKey> hotKey, std::function<void()> onActivated);
    // Finishes the state's stream: its followers let go of it.
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    State state() const { return state_.value(); }
    // The current state at once, then each change, on the main thread; it
    // finishes when the shortcut goes.
    Publisher<State> statePublisher() const { return state_.publisher(); }

    // Whether the desktop may hold the combination for every program: a
    // function key, or a key with Ctrl, Alt or Super. A key alone, or with
    // Shift only, would be taken from every window (Escape, a letter).
    static bool isUsableCombination(QKeyCombination combination);
    // A key that only modifies the one that comes with it (Shift, Ctrl,
    // Alt, Super, …), or one the keyboard could not name.
    static bool isModifierKey(int key);

    // Grabs `combination` in place of the one before; an empty one lets go,
    // and so does one that is not usable (which the note then says).
    void setCombination(QKeyCombination combination);
    // Grabs the combination again if it was refused: the program that held
    // it may have let go since.
    void retryIfRefused();

    platform::GlobalHotKey& hotKey() { return *hotKey_; }

private:
    std::unique_ptr<platform::GlobalHotKey> hotKey_;
    QKeyCombination combination_;
    CurrentValueSubject<State> state_;
};

} // namespace vardun
