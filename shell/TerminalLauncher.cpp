#include "shell/TerminalLauncher.h"

#include "platform/ChildProcess.h"
#include "shell/ProxyLaunchEnvironment.h"

#include <QStandardPaths>

namespace vardun {

const std::vector<TerminalLauncher::Kind>& TerminalLauncher::kinds()
{
    static const std::vector<Kind> all = {Kind::GnomeTerminal,     Kind::Konsole, Kind::Xterm,
                                          Kind::XTerminalEmulator, Kind::Ghostty, Kind::WezTerm};
    return all;
}

QString TerminalLauncher::executableName(Kind kind)
{
    switch (kind) {
    case Kind::GnomeTerminal:
        return QStringLiteral("gnome-terminal");
    case Kind::Konsole:
        return QStringLiteral("konsole");
    case Kind::Xterm:
        return QStringLiteral("xterm");
    case Kind::XTerminalEmulator:
        return QStringLiteral("x-terminal-emulator");
    case Kind::Ghostty:
        return QStringLiteral("ghostty");
    case Kind::WezTerm:
        return QStringLiteral("wezterm");
    }
    return {};
}

QString TerminalLauncher::displayName(Kind kind)
{
    switch (kind) {
    case Kind::GnomeTerminal:
        return QStringLiteral("GNOME Terminal");
    case Kind::Konsole:
        return QStringLiteral("Konsole");
    case Kind::Xterm:
        return QStringLiteral("XTerm");
    case Kind::XTerminalEmulator:
        return QStringLiteral("Default Terminal");
    case Kind::Ghostty:
        return QStringLiteral("Ghostty");
    case Kind::WezTerm:
        return QStringLiteral("WezTerm");
    }
    return {};
}

std::vector<TerminalLauncher::Application> TerminalLauncher::installedApplications(
    const std::function<QString(const QString&)>& findExecutable)
{
    const auto find = findExecutable ? findExecutable
                                     : [](const QString& name) { return QStandardPaths::findExecutable(name); };
    std::vector<Application> result;
    for (const Kind kind : kinds()) {
        const QString path = find(executableName(kind));
        if (!path.isEmpty())
            result.push_back({kind, displayName(kind), path});
    }
    return result;
}

TerminalLauncher::Launch TerminalLauncher::launch(const Application& application, const HTTPProxyEnvironment& proxy,
                                                  const QString& bundlePath)
{
    const QMap<QString, QString> variables = proxyLaunchVariables(proxy, bundlePath);
    const QStringList shell = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                               interactiveProxyShellCommand(proxy, variables)};
    QStringList arguments;
    switch (application.kind) {
    case Kind::GnomeTerminal:
        arguments = QStringList {QStringLiteral("--")} + shell;
        break;
    case Kind::WezTerm:
        arguments = QStringList {QStringLiteral("start"), QStringLiteral("--")} + shell;
        break;
    case Kind::Konsole:
    case Kind::Xterm:
    case Kind::XTerminalEmulator:
    case Kind::Ghostty:
        // Each takes the rest of its arguments after -e as the command.
        arguments = QStringList {QStringLiteral("-e")} + shell;
        break;
    }
    return {application.program, arguments, variables};
}

std::optional<QString> TerminalLauncher::start(const Launch& launch)
{
    const auto started = platform::spawnDetached({launch.program, launch.arguments, launch.environment});
    if (const auto* error = std::get_if<QString>(&started))
        return QStringLiteral("Unable to open %1: %2").arg(launch.program, *error);
    return std::nullopt;
}

} // namespace vardun
