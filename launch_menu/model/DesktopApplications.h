#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vardun {

// An application the launch menu can open: a freedesktop ".desktop" entry
// of type Application.
struct LaunchableApplication {
    // The desktop id without ".desktop" ("org.gnome.TextEditor"): what
    // tells two applications apart.
    QString identifier;
    QString filePath;
    // Name=, else the file name without its extension.
    QString name;
    // Icon=: a theme icon name or an absolute path; empty for none.
    QString icon;
    // The Exec= line split into arguments, field codes still in it.
    QStringList exec;
    // The program Exec= starts, resolved on PATH; empty when it cannot be
    // found or only runs something else (sh, env, flatpak ...), so its
    // running instances cannot be told.
    QString program;
    bool terminal = false;
    // Path=: the folder it runs in; empty for Vardun's own.
    QString workingDirectory;

    bool operator==(const LaunchableApplication&) const = default;
};

// Reads one desktop file; none for anything but a shown application with a
// command (hidden entries, links, NoDisplay=true ones when `listedOnly`).
std::optional<LaunchableApplication> loadLaunchableApplication(const QString& filePath, bool listedOnly = false);

// The applications of $XDG_DATA_HOME/applications and each of
// $XDG_DATA_DIRS' (a file earlier in that order hides one of the same
// desktop id), without NoDisplay ones, sorted by name as the user reads
// them.
std::vector<LaunchableApplication> installedLaunchableApplications();

// The command line that opens the application without documents
// (platform::expandDesktopEntryExec): the field codes of files and URLs
// dropped, %i, %c and %k filled in.
QStringList launchCommandLine(const LaunchableApplication& application);

// The arguments Exec= gives its program (past `env` and its settings) before
// the first field code: what tells the application's processes apart when
// the program hosts many things (`konsole -e top`, `gjs app.js`).
QStringList launchLeadingArguments(const LaunchableApplication& application);

} // namespace vardun
