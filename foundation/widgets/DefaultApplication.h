#pragma once

// Opening a file with the desktop's default application for its type
// (xdg-open), detached from Vardun.

#include <QString>
#include <QStringList>

#include <functional>

namespace vardun {

// Starts `xdg-open path`; true when the program started (whether an
// application then opens the file is the desktop's business).
bool openWithDefaultApplication(const QString& path);

// What starts a program detached: (program, arguments) -> started. Tests
// set one so that nothing is launched; empty restores the real one. Main
// thread only.
using DetachedLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
void setDetachedLauncherForTesting(DetachedLauncher launcher);

} // namespace vardun
