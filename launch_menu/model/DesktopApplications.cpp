#include "launch_menu/model/DesktopApplications.h"

#include "core/desktop/DesktopEntryIndex.h"
#include "platform/DesktopEntryExec.h"

#include <QCollator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace vardun {

namespace {

QString launchResolvedProgram(const QString& exec)
{
    const auto written = desktopEntryProgram(exec);
    return written ? resolveDesktopEntryProgram(*written).value_or(QString()) : QString();
}

} // namespace

std::optional<LaunchableApplication> loadLaunchableApplication(const QString& filePath, bool listedOnly)
{
    const auto read = readDesktopEntryKeys(filePath);
    if (!read)
        return std::nullopt;
    const QHash<QString, QString>& keys = *read;
    const auto isTrue = [&keys](const char* key) { return keys.value(QLatin1String(key)) == QLatin1String("true"); };
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue("Hidden")
        || (listedOnly && isTrue("NoDisplay")))
        return std::nullopt;
    LaunchableApplication application;
    application.exec = platform::desktopEntryExecArguments(keys.value(QStringLiteral("Exec")));
    if (application.exec.isEmpty())
        return std::nullopt;
    const QFileInfo info(filePath);
    application.filePath = filePath;
    application.identifier = info.completeBaseName();
    application.name = keys.value(QStringLiteral("Name"));
    if (application.name.isEmpty())
        application.name = info.completeBaseName();
    application.icon = keys.value(QStringLiteral("Icon"));
    application.program = launchResolvedProgram(keys.value(QStringLiteral("Exec")));
    application.terminal = isTrue("Terminal");
    application.workingDirectory = keys.value(QStringLiteral("Path"));
    return application;
}

std::vector<LaunchableApplication> installedLaunchableApplications()
{
    std::vector<LaunchableApplication> result;
    forEachDesktopFile(DesktopEntryIndex::applicationDirectories(),
                       [&result](const QString& id, const QString& filePath) {
                           if (auto application = loadLaunchableApplication(filePath, true)) {
                               application->identifier = id.chopped(int(qstrlen(".desktop")));
                               result.push_back(std::move(*application));
                           }
                       });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(result.begin(), result.end(), [&collator](const auto& a, const auto& b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.identifier < b.identifier;
    });
    return result;
}

QStringList launchLeadingArguments(const LaunchableApplication& application)
{
    const QStringList& exec = application.exec;
    qsizetype i = desktopEntryProgramIndex(exec);
    QStringList leading;
    for (++i; i < exec.size(); ++i) {
        QString argument = exec[i];
        argument.replace(QLatin1String("%%"), QLatin1String("\x01"));
        if (argument.contains(u'%'))
            break;
        leading.append(argument.replace(u'\x01', u'%'));
    }
    return leading;
}

QStringList launchCommandLine(const LaunchableApplication& application)
{
    return platform::expandDesktopEntryExec(application.exec,
                                            {application.name, application.icon, application.filePath});
}

} // namespace vardun
