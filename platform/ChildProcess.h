#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace vardun::platform {

// How another program is started: in a session of its own, its output sent
// to the null device, the application's environment plus `variables`, the
// signal mask cleared and SIGPIPE at its default, and no descriptor of
// Vardun's beyond 0-2 (the proxy's sockets would otherwise outlive it in
// the child).
struct ChildProcessStart {
    QString program;
    QStringList arguments;
    QMap<QString, QString> variables;
    // Where its standard output and error go instead of the null device
    // (an OutputCapture's descriptor); -1: the null device.
    int outputDescriptor = -1;
    // The folder it starts in; empty: Vardun's own. A program named by a
    // relative path is found from there.
    QString workingDirectory {};
};

// A file without a name for a started program's output, so that why it
// ended can be read (a file never blocks the program, as a pipe nobody
// reads would). The program writes to its own descriptor until it ends;
// the file goes with the last descriptor. Main thread only.
class OutputCapture {
public:
    // In the temporary folder; descriptor() is -1 when no file could be made.
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    int descriptor() const { return fd_; }
    // The last `limit` bytes written so far.
    QByteArray tail(qint64 limit) const;

private:
    int fd_ = -1;
};

// Why a program cannot start in `folder` (it is missing, no folder, or not
// to be entered), naming it; none when it can, or for none. The starts
// below ask it first, so that a failure names the folder, not the program.
std::optional<QString> whyFolderCannotBeEntered(const QString& folder);

// A child of ours (to be reaped): its pid, or why it could not be started.
std::variant<qint64, QString> spawnOwnChild(const ChildProcessStart& start);

// A process that is not our child (nothing to reap): its pid once the
// program runs, or why it could not be started. A program without a slash
// is looked up on PATH.
std::variant<qint64, QString> spawnDetached(const ChildProcessStart& start);

// Opens a web address, a file or a folder with the desktop's application
// for it: xdg-open, detached, with the user's environment (Qt's
// QDesktopServices::openUrl would pass on this process's, which lacks the
// user's session bus where there is none). Whether it started; why not is
// logged.
bool openWithDesktop(const QUrl& url);

} // namespace vardun::platform
