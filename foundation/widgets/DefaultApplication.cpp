#include "foundation/widgets/DefaultApplication.h"

#include "platform/ChildProcess.h"

namespace vardun {

namespace {

DetachedLauncher& launcherForTesting()
{
    static DetachedLauncher launcher;
    return launcher;
}

} // namespace

bool openWithDefaultApplication(const QString& path)
{
    const QString program = QStringLiteral("xdg-open");
    const QStringList arguments {path};
    if (const auto& launcher = launcherForTesting())
        return launcher(program, arguments);
    return std::holds_alternative<qint64>(platform::spawnDetached({program, arguments, {}}));
}

void setDetachedLauncherForTesting(DetachedLauncher launcher)
{
    launcherForTesting() = std::move(launcher);
}

} // namespace vardun
