#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <utility>

namespace vardun::testing {

// Points HOME, the XDG folders and XDG_RUNTIME_DIR of the `environment` a
// program is started with into `home`, where it keeps its files.
inline void placeProgramHome(QProcessEnvironment& environment, const std::filesystem::path& home)
{
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    for (const auto& [name, folder] : {std::pair {"XDG_CONFIG_HOME", ".config"},
                                       {"XDG_DATA_HOME", ".local/share"},
                                       {"XDG_STATE_HOME", ".local/state"},
                                       {"XDG_CACHE_HOME", ".cache"},
                                       {"XDG_RUNTIME_DIR", "runtime"}})
        environment.insert(QString::fromLatin1(name), QString::fromStdString((home / folder).string()));
}

} // namespace vardun::testing
