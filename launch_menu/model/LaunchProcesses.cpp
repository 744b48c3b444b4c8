#include "launch_menu/model/LaunchProcesses.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vardun {

namespace {

bool launchArgumentsBeginWith(const QString& procRoot, qint64 pid, const QStringList& leading)
{
    QFile file(QStringLiteral("%1/%2/cmdline").arg(procRoot).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.endsWith('\0'))
        return false;
    QList<QByteArray> arguments = bytes.chopped(1).split('\0');
    if (arguments.size() < leading.size() + 1)
        return false;
    for (qsizetype i = 0; i < leading.size(); ++i) {
        if (QString::fromLocal8Bit(arguments[i + 1]) != leading[i])
            return false;
    }
    return true;
}

QString launchCanonical(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

std::vector<qint64> runningProcessesOfProgram(const QString& program, const QString& procRoot, qint64 excludedPid,
                                              const QStringList& leadingArguments)
{
    if (program.isEmpty())
        return {};
    const QString wanted = launchCanonical(program);
    QMap<qint64, qint64> matches; // pid -> parent
    const QDir root(procRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == excludedPid)
            continue;
        QString exe = QFileInfo(root.filePath(entry) + QLatin1String("/exe")).symLinkTarget();
        // A program replaced by an upgrade while it runs.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe.isEmpty() || launchCanonical(exe) != wanted)
            continue;
        if (!leadingArguments.isEmpty() && !launchArgumentsBeginWith(procRoot, pid, leadingArguments))
            continue;
        const std::optional<platform::ProcessStat> stat = platform::readProcessStat(pid, procRoot);
        if (stat && stat->state != 'Z' && stat->state != 'X')
            matches.insert(pid, stat->parent);
    }
    std::vector<qint64> result;
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        if (!matches.contains(it.value()))
            result.push_back(it.key());
    }
    return result;
}

std::variant<qint64, QString> spawnChildProcess(const QString& program, const QStringList& arguments,
                                                const QMap<QString, QString>& variables,
                                                const QString& workingDirectory)
{
    return platform::spawnOwnChild({program, arguments, variables, -1, workingDirectory});
}

} // namespace vardun
