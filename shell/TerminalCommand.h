#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vardun {

// A terminal emulator and the arguments that make it run a command line in
// a new window.
struct TerminalInvocation {
    QString program;
    QStringList arguments;

    bool operator==(const TerminalInvocation&) const = default;
};

// The terminals tried, in order: the Debian alternative first, then the
// usual desktops' own, then xterm.
const QStringList& knownTerminals();

// How `terminal` (a program name from knownTerminals()) runs `commandLine`
// through sh; none for a terminal it does not know.
std::optional<TerminalInvocation> terminalInvocation(const QString& terminal, const QString& commandLine);

// Runs `commandLine` in a new window of the first terminal found on PATH
// (`findExecutable` answers a program's path, or empty; `startDetached`
// starts it). Answers why it could not, or none.
std::optional<QString> runInTerminal(
    const QString& commandLine, const std::function<QString(const QString&)>& findExecutable = {},
    const std::function<bool(const QString& program, const QStringList& arguments)>& startDetached = {});

} // namespace vardun
