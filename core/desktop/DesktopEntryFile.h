#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vardun {

// The one reader of freedesktop ".desktop" files: the desktop entry index
// (which application runs an executable) and the launch menu (which
// applications can be opened) both read them through it. Exec= lines are
// split and filled in by platform/DesktopEntryExec.h.

// The keys of the [Desktop Entry] group with their values unescaped (\s \n
// \t \r \\); the first of a repeated key counts. None when the file cannot
// be read or is too large to be a desktop file.
std::optional<QHash<QString, QString>> readDesktopEntryKeys(const QString& filePath);

// Where the program stands among Exec= arguments: past an "env" with its
// VAR=value assignments and options. Equal to the size when there is none.
qsizetype desktopEntryProgramIndex(const QStringList& arguments);

// The program an Exec= value starts, as written.
std::optional<QString> desktopEntryProgram(const QString& execValue);

// Programs that run something else (shells, env, flatpak, interpreters):
// the command line, not the program, names the application.
bool isLauncherProgram(const QString& fileName);

// The program written in Exec= or TryExec= as it runs: an absolute path of
// an executable, or a name found on PATH. None for a launcher program, a
// relative path or a program not found.
std::optional<QString> resolveDesktopEntryProgram(const QString& written);

// Every desktop file below the folders, in their order, with its desktop id
// (its path below the folder, slashes as dashes: kde/x.desktop is
// kde-x.desktop); a file hidden by an earlier one of the same id is left
// out.
void forEachDesktopFile(const QStringList& folders,
                        const std::function<void(const QString& id, const QString& filePath)>& visit);

} // namespace vardun
