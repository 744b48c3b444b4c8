#include "core/desktop/DesktopEntryIndex.h"

#include "platform/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <cstdlib>

namespace vardun {

namespace {

// Programs that run something else: the command line, not the program,
// names the application, so they never stand for one.
const QSet<QString>& launcherPrograms()
{
    static const QSet<QString> names {
        "sh",     "bash",     "dash",   "zsh",        "fish",      "ksh",        "env",        "flatpak",
        "snap",   "xdg-open", "gio",    "gtk-launch", "kioclient", "kioclient5", "kioclient6", "exo-open",
        "pkexec", "sudo",     "python", "python3",    "perl",      "ruby",       "node",       "java",
        "wine",   "mono",     "dotnet", "electron",   "busybox",
    };
    return names;
}

// The escapes of a desktop file's string values: \s \n \t \r \\.
QString unescapedValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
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
            out.append(c);
            out.append(next);
        }
    }
    return out;
}

// The arguments of an Exec= value (already unescaped): separated by spaces,
// double quotes around an argument, \" \` \$ \\ inside them.
QStringList execArguments(const QString& exec)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current.append(exec[++i]);
            } else if (c == u'"') {
                quoted = false;
            } else {
                current.append(c);
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArgument) {
                args.append(current);
                current.clear();
                inArgument = false;
            }
        } else if (c == u'"') {
            quoted = true;
            inArgument = true;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

std::optional<QString> resolvedProgram(const QString& program)
{
    if (program.isEmpty())
        return std::nullopt;
    if (launcherPrograms().contains(QFileInfo(program).fileName()))
        return std::nullopt;
    if (program.startsWith(u'/'))
        return program;
    if (program.contains(u'/'))
        return std::nullopt; // relative to an unknown folder
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

QString desktopId(const QString& folder, const QString& filePath)
{
    return QDir(folder).relativeFilePath(filePath).replace(u'/', u'-');
}

} // namespace

std::optional<QString> desktopEntryProgram(const QString& execValue)
{
    const QStringList args = execArguments(execValue);
    qsizetype i = 0;
    if (i < args.size() && (args[i] == QLatin1String("env") || args[i] == QLatin1String("/usr/bin/env"))) {
        ++i;
        while (i < args.size() && (args[i].contains(u'=') || args[i].startsWith(u'-'))) {
            // The options that take the next argument.
            const bool takesValue = args[i] == QLatin1String("-u") || args[i] == QLatin1String("--unset")
                                    || args[i] == QLatin1String("-C") || args[i] == QLatin1String("--chdir");
            i += takesValue ? 2 : 1;
        }
    }
    if (i >= args.size() || args[i].isEmpty())
        return std::nullopt;
    return args[i];
}

std::optional<ParsedDesktopEntry> parseDesktopEntry(const QString& filePath)
{
    QFile file(filePath);
    // Desktop files are small; anything large is not one.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inMainGroup = false;
    QHash<QString, QString> keys;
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
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key))
            keys.insert(key, unescapedValue(QStringView(line).mid(eq + 1).trimmed()));
    }
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application")
        || keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;

    ParsedDesktopEntry parsed;
    parsed.entry.filePath = filePath;
    parsed.entry.name = keys.value(QStringLiteral("Name"));
    if (const QString icon = keys.value(QStringLiteral("Icon")); !icon.isEmpty())
        parsed.entry.icon = icon;
    if (auto program = desktopEntryProgram(keys.value(QStringLiteral("Exec"))))
        parsed.programs.append(*program);
    if (const QString tryExec = keys.value(QStringLiteral("TryExec")); !tryExec.isEmpty())
        parsed.programs.append(tryExec);
    return parsed;
}

DesktopEntryIndex& DesktopEntryIndex::shared()
{
    static DesktopEntryIndex index;
    return index;
}

QStringList DesktopEntryIndex::applicationDirectories()
{
    QStringList dataDirs {QString::fromStdString(platform::xdgDataHome().string())};
    const char* env = std::getenv("XDG_DATA_DIRS");
    const QString dirs = env && *env ? QString::fromLocal8Bit(env) : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        // Relative entries are invalid and ignored.
        if (dir.startsWith(u'/'))
            dataDirs.append(dir);
    }
    QStringList out;
    for (const QString& dir : dataDirs) {
        const QString applications = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!out.contains(applications))
            out.append(applications);
    }
    return out;
}

std::vector<DesktopEntryIndex::FolderState> DesktopEntryIndex::currentFolders()
{
    std::vector<FolderState> folders;
    for (const QString& path : applicationDirectories()) {
        const QFileInfo info(path);
        folders.push_back({path, info.isDir() ? info.lastModified().toMSecsSinceEpoch() : -1});
    }
    return folders;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForExecutable(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return std::nullopt;
    // A few stats per question; questions come once per executable path
    // (the callers cache their answers).
    auto folders = currentFolders();
    std::lock_guard lock(mutex_);
    if (!built_ || folders != folders_)
        rebuild(std::move(folders));
    if (auto it = byExecutable_.constFind(executablePath); it != byExecutable_.cend())
        return *it;
    const QString canonical = QFileInfo(executablePath).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (auto it = byExecutable_.constFind(canonical); it != byExecutable_.cend())
            return *it;
    }
    return std::nullopt;
}

void DesktopEntryIndex::rebuild(std::vector<FolderState> folders)
{
    byExecutable_.clear();
    QSet<QString> seenIds;
    for (const FolderState& folder : folders) {
        if (folder.modified < 0)
            continue;
        QDirIterator it(folder.path, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString filePath = it.next();
            const QString id = desktopId(folder.path, filePath);
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            auto parsed = parseDesktopEntry(filePath);
            if (!parsed)
                continue;
            for (const QString& written : parsed->programs) {
                const auto program = resolvedProgram(written);
                if (!program)
                    continue;
                // The first file (in folder order) naming a program keeps it.
                if (!byExecutable_.contains(*program))
                    byExecutable_.insert(*program, parsed->entry);
                const QString canonical = QFileInfo(*program).canonicalFilePath();
                if (!canonical.isEmpty() && !byExecutable_.contains(canonical))
                    byExecutable_.insert(canonical, parsed->entry);
            }
        }
    }
    folders_ = std::move(folders);
    built_ = true;
}

} // namespace vardun
