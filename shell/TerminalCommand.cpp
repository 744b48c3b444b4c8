#include "shell/TerminalCommand.h"

#include "platform/ChildProcess.h"

#include <QStandardPaths>

namespace vardun {

const QStringList& knownTerminals()
{
    static const QStringList terminals = {
        QStringLiteral("x-terminal-emulator"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("konsole"),
        QStringLiteral("xterm"),
    };
    return terminals;
}

std::optional<TerminalInvocation> terminalInvocation(const QString& terminal, const QString& commandLine)
{
    const QStringList shell = {QStringLiteral("sh"), QStringLiteral("-c"), commandLine};
    // gnome-terminal takes the command after "--"; the others after "-e".
    if (terminal == QLatin1String("gnome-terminal"))
        return TerminalInvocation {terminal, QStringList {QStringLiteral("--")} + shell};
    if (knownTerminals().contains(terminal))
        return TerminalInvocation {terminal, QStringList {QStringLiteral("-e")} + shell};
    return std::nullopt;
}

std::optional<QString> runInTerminal(const QString& commandLine,
                                     const std::function<QString(const QString&)>& findExecutable,
                                     const std::function<bool(const QString&, const QStringList&)>& startDetached)
{
    const auto find = findExecutable ? findExecutable
                                     : [](const QString& name) { return QStandardPaths::findExecutable(name); };
    const auto start = startDetached ? startDetached : [](const QString& program, const QStringList& arguments) {
        return std::holds_alternative<qint64>(platform::spawnDetached({program, arguments, {}}));
    };
    for (const QString& terminal : knownTerminals()) {
        const QString path = find(terminal);
        if (path.isEmpty())
            continue;
        const auto invocation = terminalInvocation(terminal, commandLine);
        if (start(path, invocation->arguments))
            return std::nullopt;
        return QStringLiteral("%1 could not be started.").arg(terminal);
    }
    return QStringLiteral("No terminal emulator was found (tried %1).")
        .arg(knownTerminals().join(QStringLiteral(", ")));
}

} // namespace vardun
