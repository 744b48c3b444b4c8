#pragma once

// Windows that show a web view (the code editor, a help page) only later.
// Qt makes a window anew when its first OpenGL child comes, and the window
// manager then places the new one as it likes (a title bar's height lower,
// under openbox): a window that stood still jumps as a body's text first
// shows. A hidden OpenGL child from the start keeps it where it is.

class QWidget;

namespace vardun {

// Gives `window` a hidden, empty OpenGL child; call before it is first
// shown. Nothing on platforms without OpenGL (the tests' offscreen one).
void prepareForWebViews(QWidget& window);

} // namespace vardun
