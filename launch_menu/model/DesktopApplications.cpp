#include "launch_menu/model/DesktopApplications.h"

#include "core/desktop/DesktopEntryIndex.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace vardun {

namespace {

// The string escapes of a desktop file's values: \s \n \t \r \\.
QString launchUnescapedValue(QStringView value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out.append(value[i]);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's':
            out.append(u' ');
            break;
        case u'n':
            out.append(u'\n');
            break;
        case u't':
            out.append(u'\t');
            break;
        case u'r':
            out.append(u'\r');
            break;
        case u'\\':
            out.append(u'\\');
            break;
        default:
            out.append(u'\\');
            out.append(next);
        }
    }
    return out;
}

// Exec= arguments: separated by blanks, double quotes around one argument,
// with \" \` \$ \\ inside the quotes.
QStringList launchExecArguments(const QString& exec)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1]))
                current.append(exec[++i]);
            else if (c == u'"')
                quoted = false;
            else
                current.append(c);
        } else if (c == u' ' || c == u'\t') {
            if (inArgument) {
                args.append(current);
                current.clear();
                inArgument = false;
            }
        } else {
            if (c == u'"')
                quoted = true;
            else
                current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

// Programs that run another one named by their arguments: their processes
// say nothing of which application runs.
bool launchIsIndirectProgram(const QString& name)
{
    static const QSet<QString> names {
        "sh",   "bash",    "dash", "zsh",    "env",    "flatpak", "snap", "xdg-open", "gio",  "gtk-launch",
        "perl", "python3", "ruby", "python", "pkexec", "sudo",    "java", "node",     "wine",
    };
    return names.contains(name);
}

QString launchResolvedProgram(const QString& exec)
{
    const auto written = desktopEntryProgram(exec);
    if (!written || launchIsIndirectProgram(QFileInfo(*written).fileName()))
        return {};
    if (written->startsWith(u'/'))
        return QFileInfo(*written).isExecutable() ? *written : QString();
    if (written->contains(u'/'))
        return {};
    return QStandardPaths::findExecutable(*written);
}

} // namespace

std::optional<LaunchableApplication> loadLaunchableApplication(const QString& filePath, bool listedOnly)
{
    QFile file(filePath);
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (inMainGroup)
                break;
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key))
            keys.insert(key, launchUnescapedValue(QStringView(line).mid(eq + 1).trimmed()));
    }
    const auto isTrue = [&keys](const char* key) { return keys.value(QLatin1String(key)) == QLatin1String("true"); };
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue("Hidden")
        || (listedOnly && isTrue("NoDisplay")))
        return std::nullopt;
    LaunchableApplication application;
    application.exec = launchExecArguments(keys.value(QStringLiteral("Exec")));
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
    return application;
}

std::vector<LaunchableApplication> installedLaunchableApplications()
{
    std::vector<LaunchableApplication> result;
    QSet<QString> seen;
    for (const QString& folder : DesktopEntryIndex::applicationDirectories()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString filePath = it.next();
            // Desktop ids name subfolders with dashes: kde/x.desktop is kde-x.
            const QString id = QDir(folder).relativeFilePath(filePath).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto application = loadLaunchableApplication(filePath, true)) {
                application->identifier = id.chopped(int(qstrlen(".desktop")));
                result.push_back(std::move(*application));
            }
        }
    }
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
    qsizetype i = 0;
    if (!exec.isEmpty() && QFileInfo(exec[0]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < exec.size() && (exec[i].contains(u'=') || exec[i].startsWith(u'-'))) {
            const bool takesValue = exec[i] == QLatin1String("-u") || exec[i] == QLatin1String("--unset")
                                    || exec[i] == QLatin1String("-C") || exec[i] == QLatin1String("--chdir");
            i += takesValue ? 2 : 1;
        }
    }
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
    QStringList out;
    for (const QString& argument : application.exec) {
        // A code standing alone for documents drops the whole argument.
        static const QSet<QString> documentCodes {"%f", "%F", "%u", "%U", "%d", "%D", "%n", "%N", "%v", "%m"};
        if (documentCodes.contains(argument))
            continue;
        if (argument == QLatin1String("%i")) {
            if (!application.icon.isEmpty())
                out << QStringLiteral("--icon") << application.icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != u'%' || i + 1 == argument.size()) {
                expanded.append(argument[i]);
                continue;
            }
            const QChar code = argument[++i];
            if (code == u'%')
                expanded.append(u'%');
            else if (code == u'c')
                expanded.append(application.name);
            else if (code == u'k')
                expanded.append(application.filePath);
            // Any other code inside an argument expands to nothing.
        }
        out.append(expanded);
    }
    return out;
}

} // namespace vardun
