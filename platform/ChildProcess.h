#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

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
};

// A child of ours (to be reaped): its pid, or why it could not be started.
std::variant<qint64, QString> spawnOwnChild(const ChildProcessStart& start);

// A process that is not our child (nothing to reap): its pid once the
// program runs, or why it could not be started. A program without a slash
// is looked up on PATH.
std::variant<qint64, QString> spawnDetached(const ChildProcessStart& start);

} // namespace vardun::platform
