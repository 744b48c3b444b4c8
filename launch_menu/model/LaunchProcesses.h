#pragma once

#include "platform/ProcessWatch.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace vardun {

// The applications' processes are held and watched as the other programs
// Vardun starts are.
using platform::HeldProcess;
using platform::isProcessTerminated;
using platform::ProcessExitWatch;

// The processes running `program` (by /proc/<pid>/exe, links resolved),
// without their children that run it too (an application's own helper
// processes quit with it) and without `excludedPid`. With
// `leadingArguments`, only those whose /proc/<pid>/cmdline arguments after
// the first begin with them: a host of many things (a terminal, an
// interpreter, Electron) runs the application only with its arguments, and
// a process whose arguments cannot be read is not counted.
std::vector<qint64> runningProcessesOfProgram(const QString& program, const QString& procRoot = QStringLiteral("/proc"),
                                              qint64 excludedPid = 0, const QStringList& leadingArguments = {});

// Starts a child in a session of its own with its output sent to the null
// device, in the application's environment plus `variables`, in
// `workingDirectory` when one is given. Answers its pid, or why it could
// not be started.
std::variant<qint64, QString> spawnChildProcess(const QString& program, const QStringList& arguments,
                                                const QMap<QString, QString>& variables,
                                                const QString& workingDirectory = {});

} // namespace vardun
