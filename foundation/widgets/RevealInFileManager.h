#pragma once

// Shows a file selected in the desktop's file manager: the file manager's
// D-Bus interface (org.freedesktop.FileManager1.ShowItems on the session bus)
// when one answers, else the folder holding the file opened with the default
// application. The two ways are injectable, so a test sees which one is taken.

#include "platform/DesktopTool.h"

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace vardun {

class FileRevealError : public std::runtime_error {
public:
    enum class Kind {
        notAFileUrl,     // the location is not a local file
        nothingAnswered, // no file manager answered and the folder did not open
    };
    FileRevealError(Kind kind, const QUrl& url);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct FileRevealer {
    // Asks a file manager to show the items, given as URI strings; true when
    // one answered without an error. Blocks while it is asked (bounded).
    std::function<bool(const QStringList& uris)> showItems;
    using FolderOpenFailed = std::function<void(const platform::DesktopToolFailure&)>;
    // Opens a folder with the default application; `failed` is told if it
    // cannot, maybe later.
    std::function<void(const QUrl& folder, FolderOpenFailed failed)> openFolder;

    // ShowItems on the session bus (5 s limit; connected at the first
    // call, and never without a bus to connect to:
    // platform::sessionBusAddress()) and platform::openFolderWithDesktop.
    static FileRevealer system();
    // The same with ShowItems on `bus`.
    static FileRevealer system(const QDBusConnection& bus);
};

// Throws FileRevealError for a location that is not a local file, and when
// no file manager answered and there is no way to open the folder; the
// folder that could not be opened goes to `failed`, maybe later. A file
// that does not exist is still asked for: file managers open its folder.
void revealInFinder(const QUrl& url, const FileRevealer::FolderOpenFailed& failed,
                    const FileRevealer& revealer = FileRevealer::system());

} // namespace vardun
