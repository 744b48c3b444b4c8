#pragma once

#include "core/desktop/DesktopEntryFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace vardun {

// One installed application as its freedesktop ".desktop" file describes it.
struct DesktopEntry {
    QString filePath;
    QString name;
    // The Icon= value: a theme icon name, or an absolute file path.
    std::optional<QString> icon;

    bool operator==(const DesktopEntry&) const = default;
};

// Parses the [Desktop Entry] group of a desktop file: an application that is
// not hidden, with the program its Exec= (or TryExec=) runs. Absent for
// other files.
struct ParsedDesktopEntry {
    DesktopEntry entry;
    // The programs as written: absolute paths or names looked up in PATH.
    QStringList programs;
};
std::optional<ParsedDesktopEntry> parseDesktopEntry(const QString& filePath);

// Which installed application an executable belongs to: the desktop files of
// the XDG application folders ($XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS), a file earlier in that order hiding one with the same
// desktop id. Built on first use and rebuilt when the folders (or the
// environment naming them) change. Shell interpreters and launchers (sh,
// env, flatpak, ...) are never taken for an application. Safe to use from
// any thread.
class DesktopEntryIndex {
public:
    static DesktopEntryIndex& shared();

    // The entry whose program is the executable, by its path or its
    // resolved path; else the entry whose program is a script of the same
    // name that names the folder above the executable's (Debian's
    // /usr/bin/chromium runs /usr/lib/chromium/chromium from
    // "LIBDIR=/usr/lib/$APPNAME").
    std::optional<DesktopEntry> entryForExecutable(const QString& executablePath);

    static QStringList applicationDirectories();

private:
    struct FolderState {
        QString path;
        qint64 modified = -1; // -1: missing
        bool operator==(const FolderState&) const = default;
    };

    static std::vector<FolderState> currentFolders();
    void rebuild(std::vector<FolderState> folders);

    std::mutex mutex_;
    bool built_ = false;
    std::vector<FolderState> folders_;
    QHash<QString, DesktopEntry> byExecutable_;
    struct Wrapper {
        QString script;
        DesktopEntry entry;
    };
    // Programs that are scripts, by their file names.
    QHash<QString, Wrapper> wrappers_;
};

} // namespace vardun
