#include "shell/GoogleChromeLauncher.h"

#include "platform/ChildProcess.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

namespace vardun {

namespace {

const QString kUserDataDir = QStringLiteral("--user-data-dir");
const QString kProxyServer = QStringLiteral("--proxy-server");
const QString kBypassList = QStringLiteral("--proxy-bypass-list");
const QString kSpkiList = QStringLiteral("--ignore-certificate-errors-spki-list");
const QString kBypassValue = QStringLiteral("<-loopback>");

bool isChromiumProgram(const QString& path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String("chromium"));
}

QString chromeNormalisedFolder(const QString& path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QString::fromStdString(platform::homeDirectory().string()) + expanded.mid(1);
    const QString clean = QDir::cleanPath(QDir(expanded).absolutePath());
    // A folder that does not exist yet cannot be resolved and compares as written.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

} // namespace

const QStringList& GoogleChromeLauncher::programNames()
{
    static const QStringList names = {
        QStringLiteral("google-chrome"),
        QStringLiteral("google-chrome-stable"),
        QStringLiteral("chromium"),
    };
    return names;
}

QString GoogleChromeLauncher::findProgram()
{
    for (const QString& name : programNames()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QString GoogleChromeLauncher::ownProfileFolder(const QString& program)
{
    const QString config = QString::fromStdString(platform::xdgConfigHome().string());
    return config + (isChromiumProgram(program) ? QLatin1String("/chromium") : QLatin1String("/google-chrome"));
}

QString GoogleChromeLauncher::separateProfileFolder()
{
    return QString::fromStdString(platform::applicationSupportDirectory().string()) + QLatin1String("/Google Chrome");
}

std::optional<QString> GoogleChromeLauncher::argumentValue(const QString& option, const QStringList& arguments)
{
    std::optional<QString> value;
    const QString prefix = option + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == option)
            value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else if (argument.startsWith(prefix))
            value = argument.mid(prefix.size());
    }
    return value;
}

std::optional<QStringList> GoogleChromeLauncher::parseCommandLine(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !bytes.endsWith('\0'))
        return std::nullopt;
    QStringList arguments;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', start);
        arguments.append(QString::fromUtf8(bytes.mid(start, end - start)));
        start = end + 1;
    }
    return arguments;
}

bool GoogleChromeLauncher::isBrowserProcess(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    static const QStringList executables = {
        QStringLiteral("chrome"),   QStringLiteral("google-chrome"),    QStringLiteral("google-chrome-stable"),
        QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
    };
    if (!executables.contains(QFileInfo(arguments.first()).fileName()))
        return false;
    // Renderers, the GPU process and the zygote carry --type=.
    return !argumentValue(QStringLiteral("--type"), arguments).has_value();
}

std::vector<ChromeInstance> GoogleChromeLauncher::runningInstances(const QString& procRoot, int* unreadable,
                                                                   std::optional<uint> owner)
{
    const uint user = owner.value_or(::getuid());
    std::vector<ChromeInstance> result;
    int failures = 0;
    const QDir root(procRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || QFileInfo(root.filePath(entry)).ownerId() != user)
            continue;
        QFile file(root.filePath(entry) + QLatin1String("/cmdline"));
        if (!file.open(QIODevice::ReadOnly)) {
            // Only a Chrome whose arguments are hidden makes the answer
            // uncertain; a process that ended meanwhile is no failure.
            QFile comm(root.filePath(entry) + QLatin1String("/comm"));
            if (comm.open(QIODevice::ReadOnly)) {
                const QByteArray name = comm.readAll().trimmed();
                if (name.startsWith("chrome") || name.startsWith("chromium"))
                    ++failures;
            }
            continue;
        }
        const auto arguments = parseCommandLine(file.readAll());
        if (arguments && isBrowserProcess(*arguments))
            result.push_back({pid, *arguments});
    }
    if (unreadable)
        *unreadable = failures;
    return result;
}

QString GoogleChromeLauncher::trustValue(const QByteArray& spkiSha256)
{
    return QString::fromLatin1(spkiSha256.toBase64());
}

QStringList GoogleChromeLauncher::launchArguments(bool useSeparateProfile, const QString& proxyURL,
                                                  const std::optional<QByteArray>& spkiSha256,
                                                  const ChromeProfileFolders& folders)
{
    QStringList arguments = {kProxyServer + QLatin1Char('=') + proxyURL, kBypassList + QLatin1Char('=') + kBypassValue};
    if (spkiSha256)
        arguments.append(kSpkiList + QLatin1Char('=') + trustValue(*spkiSha256));
    // Chrome refuses the trust list on its default profile unless the
    // folder is named explicitly.
    if (useSeparateProfile)
        arguments.append(kUserDataDir + QLatin1Char('=') + folders.separate);
    else if (spkiSha256)
        arguments.append(kUserDataDir + QLatin1Char('=') + folders.own);
    return arguments;
}

std::variant<StartedBrowser, QString> GoogleChromeLauncher::launch(const QString& program, bool useSeparateProfile,
                                                                   const QString& proxyURL,
                                                                   const std::optional<QByteArray>& spkiSha256,
                                                                   const ChromeProfileFolders& folders,
                                                                   const QStringList& extra)
{
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return QStringLiteral("%1 is not installed.").arg(browserName(program));
    if (useSeparateProfile && !QDir().mkpath(folders.separate))
        return QStringLiteral("The folder %1 could not be created.").arg(folders.separate);
    // A child of ours, so that a browser that ends at once is seen ending,
    // with what it wrote.
    auto output = std::make_shared<platform::OutputCapture>();
    const auto started = platform::spawnOwnChild(
        {program,
         launchArguments(useSeparateProfile, proxyURL, spkiSha256, folders) + extra,
         {},
         output->descriptor()});
    if (const auto* error = std::get_if<QString>(&started))
        return *error;
    return StartedBrowser {std::get<qint64>(started), std::move(output)};
}

QString GoogleChromeLauncher::browserName(const QString& program)
{
    return isChromiumProgram(program) ? QStringLiteral("Chromium") : QStringLiteral("Google Chrome");
}

QString GoogleChromeLauncher::browserShortName(const QString& program)
{
    return isChromiumProgram(program) ? QStringLiteral("Chromium") : QStringLiteral("Chrome");
}

QString GoogleChromeLauncher::earlyExitReason(int status, const QByteArray& output)
{
    // Chromium's log lines begin "[pid:tid:time:LEVEL:file(line)] ".
    static const QRegularExpression logPrefix(QStringLiteral("^\\[[^\\]]*\\]\\s*"));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        QString text = line.trimmed();
        text.remove(logPrefix);
        if (!text.isEmpty())
            lines.append(text);
    }
    lines = lines.mid(std::max<qsizetype>(0, lines.size() - 3));
    const QString ending = status >= 0 ? QStringLiteral("It ended with exit status %1.").arg(status)
                                       : QStringLiteral("It was ended by a signal.");
    return lines.isEmpty() ? ending : lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + ending;
}

bool GoogleChromeLauncher::sameFolder(const QString& a, const QString& b)
{
    return chromeNormalisedFolder(a) == chromeNormalisedFolder(b);
}

bool GoogleChromeLauncher::isSameFamily(const QString& program, const ChromeInstance& instance)
{
    return !instance.arguments.isEmpty() && isChromiumProgram(program) == isChromiumProgram(instance.arguments.first());
}

bool GoogleChromeLauncher::usesDefaultProfile(const ChromeInstance& instance, const ChromeProfileFolders& folders,
                                              const QString& program)
{
    if (!isSameFamily(program, instance))
        return false;
    const auto folder = argumentValue(kUserDataDir, instance.arguments);
    if (!folder || folder->isEmpty())
        return true;
    return sameFolder(*folder, folders.own);
}

std::vector<ChromeInstance> GoogleChromeLauncher::instancesUsingDefaultProfile(
    const std::vector<ChromeInstance>& instances, const ChromeProfileFolders& folders, const QString& program)
{
    std::vector<ChromeInstance> result;
    for (const ChromeInstance& instance : instances)
        if (usesDefaultProfile(instance, folders, program))
            result.push_back(instance);
    return result;
}

SeparateProfileState GoogleChromeLauncher::separateProfileState(const std::vector<ChromeInstance>& instances,
                                                                int unreadable, const ChromeProfileFolders& folders,
                                                                const QString& proxyURL,
                                                                const std::optional<QByteArray>& spkiSha256)
{
    const std::optional<QString> expectedTrust = spkiSha256 ? std::optional(trustValue(*spkiSha256)) : std::nullopt;
    SeparateProfileState state;
    bool allSelected = true;
    for (const ChromeInstance& instance : instances) {
        const auto folder = argumentValue(kUserDataDir, instance.arguments);
        if (!folder || folder->isEmpty() || !sameFolder(*folder, folders.separate))
            continue;
        state.instances.push_back(instance);
        allSelected = allSelected && argumentValue(kProxyServer, instance.arguments) == proxyURL
                      && argumentValue(kBypassList, instance.arguments) == kBypassValue
                      && argumentValue(kSpkiList, instance.arguments) == expectedTrust;
    }
    if (state.instances.empty())
        state.status = unreadable > 0 ? SeparateProfileStatus::Undetermined : SeparateProfileStatus::NotRunning;
    else if (allSelected)
        state.status = SeparateProfileStatus::RunningWithSelectedSettings;
    else
        state.status = SeparateProfileStatus::RunningWithOtherSettings;
    if (state.status != SeparateProfileStatus::RunningWithOtherSettings)
        state.instances.clear();
    return state;
}

} // namespace vardun
