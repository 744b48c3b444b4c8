#include "foundation/widgets/EventSound.h"

#include "platform/ChildProcess.h"

#include <QStandardPaths>

namespace vardun {

namespace {

std::function<void(const QString&)>& soundReplacement()
{
    static std::function<void(const QString&)> play;
    return play;
}

// The theme's file for `id`, in the freedesktop theme every sound theme
// falls back to.
QString themeSoundFile(const QString& id)
{
    for (const char* extension : {".oga", ".ogg", ".wav"}) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("sounds/freedesktop/stereo/") + id
                                                        + QLatin1String(extension));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

bool playEventSound(const QString& id, const QString& description)
{
    if (const auto& play = soundReplacement()) {
        play(id);
        return true;
    }
    // Detached: the player outlives nothing of ours and is never waited for.
    const QString canberra = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (!canberra.isEmpty())
        return std::holds_alternative<qint64>(platform::spawnDetached(
            {canberra, {QStringLiteral("--id=") + id, QStringLiteral("--description=") + description}, {}}));
    const QString file = themeSoundFile(id);
    if (file.isEmpty())
        return false;
    for (const char* player : {"pw-play", "paplay"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(player));
        if (!program.isEmpty())
            return std::holds_alternative<qint64>(platform::spawnDetached({program, {file}, {}}));
    }
    return false;
}

void setEventSoundForTesting(std::function<void(const QString& id)> play)
{
    soundReplacement() = std::move(play);
}

} // namespace vardun
