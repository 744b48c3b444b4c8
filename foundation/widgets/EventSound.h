#pragma once

// Short sounds for finished actions, from the desktop's sound theme
// (freedesktop sound naming: "complete", "message", ...). A desktop without
// a player or a theme plays nothing: a missing sound is never an error.

#include <QString>

#include <functional>

namespace vardun {

// Plays the theme sound `id` without waiting for it: through
// canberra-gtk-play when installed, else the freedesktop theme's file
// through pw-play or paplay. False when nothing could be started.
bool playEventSound(const QString& id, const QString& description);

// Tests hear sounds through it instead; empty restores the desktop's.
// Main thread only.
void setEventSoundForTesting(std::function<void(const QString& id)> play);

} // namespace vardun
