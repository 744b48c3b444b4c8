#pragma once

// The desktop's own tools (xdg-utils: xdg-open, xdg-email) run for a user's
// action, and what to tell the user when one fails: a sentence that says
// why and what mends it, and the tool's output for the alert's details
// (tools run through several others and print every attempt; the reason is
// in their exit status, not at the end of their output).

#include <QString>
#include <QStringList>

#include <functional>

namespace vardun::platform {

struct DesktopToolFailure {
    // As typed in a terminal.
    QString command;
    // One sentence.
    QString reason;
    // What the tool wrote, whole lines; empty when it wrote nothing.
    QString output;
};

// Starts `program` with `arguments` as our child (ChildProcess), its output
// kept. `failed` is called at most once, on the main thread: at once when
// the program is not installed or cannot start, later when it ends with an
// error, its reason `reasonForStatus(status)` (status > 0) or the signal
// that ended it. A tool may run as long as the program it hands over to.
// `ended`, when given, is called once the outcome is known: after `failed`,
// or once the tool ended well.
void runDesktopTool(const QString& program, const QStringList& arguments,
                    std::function<QString(int status)> reasonForStatus,
                    std::function<void(const DesktopToolFailure&)> failed, std::function<void()> ended = {});

// Opens a folder with the desktop's application for folders (xdg-open);
// a failure as runDesktopTool() tells it, with what mends it.
void openFolderWithDesktop(const QString& folder, std::function<void(const DesktopToolFailure&)> failed,
                           std::function<void()> ended = {});

} // namespace vardun::platform
