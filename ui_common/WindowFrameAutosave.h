#pragma once

// Windows remember their frame in the user defaults under their frame
// autosave name: the key "Window Frame " and the name, the value
// QWidget::saveGeometry() in Base64 (the store keeps text, not bytes). A name
// belongs to one window at a time. Setting it restores the saved frame;
// afterwards the frame is saved a moment after the window has been moved or
// resized, and at once when it hides, lets the name go, or is shown as the
// application quits (aboutToQuit: the quit comes before a save due in a
// moment, and a tab goes without hiding). A window shown as a tab of a host
// window saves the host's frame, with the host's state.
//
// The saved geometry places the window's inside: the window manager puts
// its frame around it, where it was. (A position read off the frame and set
// back before the window shows is taken for the inside, and the window
// moves down or up by its title bar at every start.)

#include <QString>
#include <QWidget>

namespace vardun {

// False (and the window left without a name) when another window holds the
// name. An empty name lets the window's name go after saving its frame.
bool setWindowFrameAutosaveName(QWidget& window, const QString& name);
QString windowFrameAutosaveName(const QWidget& window);
// Gives `window` the frame saved under `name` without taking the name (its
// holder keeps saving there); false when none was saved.
bool restoreWindowFrame(QWidget& window, const QString& name);
// The user defaults key of a name's frame.
QString windowFrameDefaultsKey(const QString& name);

} // namespace vardun
