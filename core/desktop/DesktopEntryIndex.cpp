#include "core/desktop/DesktopEntryIndex.h"

#include "platform/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace vardun {

std::optional<ParsedDesktopEntry> parseDesktopEntry(const QString& filePath)
{
    const auto read = readDesktopEntryKeys(filePath);
    if (!read)
        return std::nullopt;
    const QHash<QString, QString>& keys = *read;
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

namespace {

bool isScript(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

} // namespace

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
    const QFileInfo executable(executablePath);
    const QString canonical = executable.canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (auto it = byExecutable_.constFind(canonical); it != byExecutable_.cend())
            return *it;
    }
    if (auto it = wrappers_.constFind(executable.fileName()); it != wrappers_.cend()) {
        // A launcher script is short, and names the folder it runs the
        // program from, or the one above it ("LIBDIR=/usr/lib/$APPNAME").
        QFile script(it->script);
        const QByteArray text = script.open(QIODevice::ReadOnly) ? script.read(64 * 1024) : QByteArray();
        for (const QString& path : {executablePath, canonical}) {
            if (path.isEmpty())
                continue;
            const QString above = QDir::cleanPath(QFileInfo(path).absolutePath() + QStringLiteral("/.."));
            if (above != QLatin1String("/") && text.contains(above.toUtf8() + '/'))
                return it->entry;
        }
    }
    return std::nullopt;
}

void DesktopEntryIndex::rebuild(std::vector<FolderState> folders)
{
    byExecutable_.clear();
    wrappers_.clear();
    QStringList existing;
    for (const FolderState& folder : folders)
        if (folder.modified >= 0)
            existing.append(folder.path);
    forEachDesktopFile(existing, [this](const QString&, const QString& filePath) {
        auto parsed = parseDesktopEntry(filePath);
        if (!parsed)
            return;
        for (const QString& written : parsed->programs) {
            const auto program = resolveDesktopEntryProgram(written);
            if (!program)
                continue;
            // The first file (in folder order) naming a program keeps it.
            if (!byExecutable_.contains(*program))
                byExecutable_.insert(*program, parsed->entry);
            const QString canonical = QFileInfo(*program).canonicalFilePath();
            if (!canonical.isEmpty() && !byExecutable_.contains(canonical))
                byExecutable_.insert(canonical, parsed->entry);
            const QString name = QFileInfo(*program).fileName();
            if (!canonical.isEmpty() && !wrappers_.contains(name) && isScript(canonical))
                wrappers_.insert(name, {canonical, parsed->entry});
        }
    });
    folders_ = std::move(folders);
    built_ = true;
}

} // namespace vardun
