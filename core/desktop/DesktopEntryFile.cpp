#include "core/desktop/DesktopEntryFile.h"

#include "platform/DesktopEntryExec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace vardun {

namespace {

// The escapes of a desktop file's string values: \s \n \t \r \\.
QString desktopFileUnescaped(QStringView value)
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

} // namespace

std::optional<QHash<QString, QString>> readDesktopEntryKeys(const QString& filePath)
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
        const qsizetype eq = line.indexOf(u'=');
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key))
            keys.insert(key, desktopFileUnescaped(QStringView(line).mid(eq + 1).trimmed()));
    }
    return keys;
}

qsizetype desktopEntryProgramIndex(const QStringList& arguments)
{
    qsizetype i = 0;
    if (i < arguments.size() && QFileInfo(arguments[i]).fileName() == QLatin1String("env")) {
        ++i;
        while (i < arguments.size() && (arguments[i].contains(u'=') || arguments[i].startsWith(u'-'))) {
            // The options that take the next argument.
            const bool takesValue = arguments[i] == QLatin1String("-u") || arguments[i] == QLatin1String("--unset")
                                    || arguments[i] == QLatin1String("-C") || arguments[i] == QLatin1String("--chdir");
            i += takesValue ? 2 : 1;
        }
    }
    return std::min(i, arguments.size());
}

std::optional<QString> desktopEntryProgram(const QString& execValue)
{
    const QStringList args = platform::desktopEntryExecArguments(execValue);
    const qsizetype i = desktopEntryProgramIndex(args);
    if (i >= args.size() || args[i].isEmpty())
        return std::nullopt;
    return args[i];
}

bool isLauncherProgram(const QString& fileName)
{
    static const QSet<QString> names {
        "sh",     "bash",     "dash",   "zsh",        "fish",      "ksh",        "env",        "flatpak",
        "snap",   "xdg-open", "gio",    "gtk-launch", "kioclient", "kioclient5", "kioclient6", "exo-open",
        "pkexec", "sudo",     "python", "python3",    "perl",      "ruby",       "node",       "java",
        "wine",   "mono",     "dotnet", "electron",   "busybox",
    };
    return names.contains(fileName);
}

std::optional<QString> resolveDesktopEntryProgram(const QString& written)
{
    if (written.isEmpty() || isLauncherProgram(QFileInfo(written).fileName()))
        return std::nullopt;
    if (written.startsWith(u'/')) {
        if (!QFileInfo(written).isExecutable())
            return std::nullopt;
        return written;
    }
    if (written.contains(u'/'))
        return std::nullopt; // relative to an unknown folder
    const QString found = QStandardPaths::findExecutable(written);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

void forEachDesktopFile(const QStringList& folders,
                        const std::function<void(const QString& id, const QString& filePath)>& visit)
{
    QSet<QString> seenIds;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString filePath = it.next();
            QString id = QDir(folder).relativeFilePath(filePath).replace(u'/', u'-');
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            visit(id, filePath);
        }
    }
}

} // namespace vardun
