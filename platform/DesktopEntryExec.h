#pragma once

// The one reading of a desktop entry's Exec= line (the freedesktop Desktop
// Entry format): the launch menu, the desktop entry index and the share
// picker's applications all split and fill it in here.

#include <QString>
#include <QStringList>

#include <optional>

namespace vardun::platform {

// The arguments of an Exec= value (already unescaped): separated by blanks,
// double quotes around an argument, \" \` \$ \\ inside them. Field codes
// stay as written.
QStringList desktopEntryExecArguments(const QString& execValue);

// The entry's own values that field codes stand for.
struct DesktopEntryExecValues {
    // Name= (%c).
    QString name;
    // Icon= (%i: "--icon" and it; nothing when empty).
    QString icon;
    // The desktop file's path (%k).
    QString entryPath;
};

// A local file handed to the entry: its path for %f and %F, its URI for %u
// and %U.
struct DesktopEntryDocument {
    QString path;
    QString uri;
};

// The command `exec` (desktopEntryExecArguments) runs. With a document its
// codes are filled in, and a line without one gets the path at its end;
// without one they go. %% is a percent sign; %c, %k and %i are filled in;
// any other code (%d %D %n %N %v %m, or unknown) expands to nothing, and an
// argument left empty by codes alone is dropped, as is a code standing for
// documents alone.
QStringList expandDesktopEntryExec(const QStringList& exec, const DesktopEntryExecValues& values,
                                   const std::optional<DesktopEntryDocument>& document = std::nullopt);

} // namespace vardun::platform
