#pragma once

#include "core/services/HTTPProxyEnvironment.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vardun {

// Opens a terminal window whose shell uses the proxy and trusts its CA.
class TerminalLauncher {
public:
    // In the order of the launch menu.
    enum class Kind { GnomeTerminal, Konsole, Xterm, XTerminalEmulator, Ghostty, WezTerm };

    struct Application {
        Kind kind;
        QString name;    // the menu's title
        QString program; // the executable's path

        bool operator==(const Application&) const = default;
    };

    // What to start: the program, its arguments and the variables added to
    // the application's environment.
    struct Launch {
        QString program;
        QStringList arguments;
        QMap<QString, QString> environment;

        bool operator==(const Launch&) const = default;
    };

    static const std::vector<Kind>& kinds();
    static QString executableName(Kind kind);
    static QString displayName(Kind kind);

    // The terminals found (by `findExecutable`, PATH by default), in kinds()
    // order.
    static std::vector<Application> installedApplications(
        const std::function<QString(const QString&)>& findExecutable = {});

    // The terminal runs "/bin/sh -c <command>": the variables exported (a
    // terminal server such as gnome-terminal's may not pass on the
    // caller's environment), the proxy notice, then the login shell.
    static Launch launch(const Application& application, const HTTPProxyEnvironment& proxy, const QString& bundlePath);

    // Starts it detached; answers why it could not, or none.
    static std::optional<QString> start(const Launch& launch);
};

} // namespace vardun
