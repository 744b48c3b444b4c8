#include "core/flows/ClientApplication.h"

#include "core/desktop/DesktopEntryIndex.h"
#include "core/handles/EngineRegex.h"
#include "core/flows/Flow.h"
#include "foundation/settings_keys/CompactJson.h"
#include "ostra.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vardun {

namespace {

enum class Packaging { flatpak, snap, appImage };

struct PackagePattern {
    Packaging packaging;
    const char* pattern; // group 1: the bundle path
};

// Checked in this order before the desktop files. Flatpak apps installed
// system-wide or per user; Snap revisions (not /snap/bin, whose entries are
// links to the snap launcher); the mount of a running AppImage.
constexpr std::array<PackagePattern, 3> kPackagePatterns {{
    {Packaging::flatpak, "^(/.+/flatpak/app/[^/]+)/.+"},
    {Packaging::snap, "^(/snap/(?!bin/)[^/]+)/.+"},
    {Packaging::appImage, "^(/tmp/\\.mount_[^/]+)/.+"},
}};

struct CompiledPattern {
    Packaging packaging;
    std::unique_ptr<EngineRegex> regex;
};

const std::vector<CompiledPattern>& compiledPatterns()
{
    static const std::vector<CompiledPattern> patterns = [] {
        std::vector<CompiledPattern> out;
        for (const auto& p : kPackagePatterns)
            out.push_back({p.packaging, std::make_unique<EngineRegex>(QString::fromLatin1(p.pattern))});
        return out;
    }();
    return patterns;
}

struct PackageMatch {
    Packaging packaging;
    QString bundlePath;
};

std::optional<PackageMatch> matchPackage(const QString& path)
{
    for (const auto& p : compiledPatterns()) {
        if (auto bundle = p.regex->captureGroup(1, path))
            return PackageMatch {p.packaging, *bundle};
    }
    return std::nullopt;
}

ApplicationIcon desktopIcon(const QString& value)
{
    return value.startsWith(u'/') ? ApplicationIcon::file(value) : ApplicationIcon::themeIcon(value);
}

std::optional<ApplicationIcon> existingFileIcon(std::initializer_list<QString> candidates)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return ApplicationIcon::file(candidate);
    }
    return std::nullopt;
}

// The icon of the application holding the executable, when it has one.
std::optional<ApplicationIcon> bundleIcon(const QString& executablePath, const QString& bundlePath)
{
    if (auto package = matchPackage(executablePath)) {
        switch (package->packaging) {
        case Packaging::flatpak:
            // Flatpak exports each app's icons under its app id.
            return ApplicationIcon::themeIcon(QFileInfo(package->bundlePath).fileName());
        case Packaging::snap:
            return existingFileIcon({package->bundlePath + QStringLiteral("/current/meta/gui/icon.png"),
                                     package->bundlePath + QStringLiteral("/current/meta/gui/icon.svg")});
        case Packaging::appImage:
            return existingFileIcon({package->bundlePath + QStringLiteral("/.DirIcon")});
        }
    }
    if (bundlePath.endsWith(QLatin1String(".desktop"))) {
        if (auto parsed = parseDesktopEntry(bundlePath); parsed && parsed->entry.icon)
            return desktopIcon(*parsed->entry.icon);
    }
    return std::nullopt;
}

std::optional<qint32> processNumber(const Flow& flow, uint32_t kind)
{
    ostra_process_property property = ostra_flow_get_process_info(flow.rawValue(), kind);
    const qint32 number = property.number;
    ostra_process_property_free(&property);
    if (number < 0)
        return std::nullopt;
    return number;
}

ClientProcess clientProcess(std::optional<qint32> id, QString name, const std::optional<QString>& path)
{
    return ClientProcess {id, std::move(name), path, ApplicationIconCache::shared().match(path.value_or(QString()))};
}

} // namespace

// ---- Classification -----------------------------------------------------------

std::optional<BundleClassification> classifyBundle(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return std::nullopt;
    if (auto package = matchPackage(executablePath))
        return BundleClassification {package->bundlePath, BundleKind::generalApp};
    if (auto entry = DesktopEntryIndex::shared().entryForExecutable(executablePath))
        return BundleClassification {entry->filePath, BundleKind::generalApp};
    return std::nullopt;
}

namespace {

constexpr const char* kSystemProcessFolders[] = {"/usr/lib/", "/usr/libexec/", "/usr/sbin/", "/lib/systemd/"};

bool isUnderSystemFolder(std::string_view path)
{
    for (const char* prefix : kSystemProcessFolders) {
        if (path.starts_with(prefix))
            return true;
    }
    return false;
}

struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view> {}(path); }
};

// Applications keep programs under the system folders too (Debian's
// Chromium runs /usr/lib/chromium/chromium): asked once per path, as the
// icons are.
bool isApplicationProgram(std::string_view path)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, bool, PathHash, std::equal_to<>> known;
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(path); it != known.end())
            return it->second;
    }
    const bool belongs = classifyBundle(QString::fromUtf8(path.data(), qsizetype(path.size()))).has_value();
    std::lock_guard lock(mutex);
    return known.try_emplace(std::string(path), belongs).first->second;
}

} // namespace

bool isSystemProcessPath(std::string_view path)
{
    return isUnderSystemFolder(path) && !isApplicationProgram(path);
}

bool isSystemProcessPath(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    return isSystemProcessPath(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// ---- Application --------------------------------------------------------------

Application::Application(QString name, std::optional<QString> path)
    : name_(std::move(name))
    , icon_(path ? ApplicationIconCache::shared().match(*path) : ApplicationIconCache::executableBinaryIcon())
    , path_(std::move(path))
    , isSystemProcess_(path_ && isSystemProcessPath(*path_))
{
}

std::optional<QString> Application::bundlePath() const
{
    if (!path_)
        return std::nullopt;
    if (auto bundle = classifyBundle(*path_))
        return bundle->bundlePath;
    return std::nullopt;
}

QJsonObject Application::toJsonObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), name_);
    if (path_)
        o.insert(QStringLiteral("path"), *path_);
    return o;
}

std::optional<Application> Application::fromJsonObject(const QJsonObject& object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString())
        return std::nullopt;
    const QJsonValue path = object.value(QStringLiteral("path"));
    if (path.isUndefined() || path.isNull())
        return Application(name.toString(), std::nullopt);
    if (!path.isString())
        return std::nullopt;
    return Application(name.toString(), path.toString());
}

QString Application::encodedJson() const
{
    return compactJson(toJsonObject());
}

std::optional<Application> Application::decode(const QString& json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJsonObject(doc.object());
}

size_t Application::hashValue(size_t seed) const
{
    size_t h = ::qHash(name_, seed);
    if (path_)
        return ::qHash(*path_, ::qHash(1, h));
    return ::qHash(0, h);
}

QString Application::debugDescription() const
{
    return QStringLiteral("Application(name: \"%1\", path: \"%2\")").arg(name_, path_ ? *path_ : QStringLiteral("nil"));
}

// ---- Clients --------------------------------------------------------------------

ClientDetail::ClientDetail(const Flow& flow)
{
    if (ostra_flow_get_client_type(flow.rawValue()) != 0) {
        value_ = RemoteClient {flow.clientIP(), flow.clientAddress(), RemoteClient::deviceIcon()};
        return;
    }
    LocalClient local;
    local.process = clientProcess(processNumber(flow, 0), flow.processName().value_or(QStringLiteral("Unknown")),
                                  flow.processPath());
    if (const auto& rootName = flow.rootProcessName())
        local.rootProcess = clientProcess(processNumber(flow, 3), *rootName, flow.rootProcessPath());
    value_ = std::move(local);
}

std::optional<ApplicationIcon> ClientDetail::representationIcon() const
{
    if (const auto* l = local())
        return l->rootProcess ? l->rootProcess->processIcon : l->process.processIcon;
    return remote()->icon;
}

QString ClientDetail::representationName() const
{
    if (const auto* l = local())
        return l->rootProcess ? l->rootProcess->processName : l->process.processName;
    return remote()->address;
}

// ---- Icons ----------------------------------------------------------------------

ApplicationIconCache& ApplicationIconCache::shared()
{
    static ApplicationIconCache cache;
    return cache;
}

bool ApplicationIconCache::contains(const QString& executablePath) const
{
    std::lock_guard lock(mutex_);
    return icons_.contains(executablePath);
}

ApplicationIcon ApplicationIconCache::match(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return executableBinaryIcon();
    {
        std::lock_guard lock(mutex_);
        if (auto it = icons_.constFind(executablePath); it != icons_.cend())
            return *it;
    }
    // Resolved outside the lock (file reads); two threads asking at once
    // both resolve, and the first answer stays.
    ApplicationIcon icon;
    if (!QFileInfo::exists(executablePath)) {
        icon = executableBinaryIcon();
    } else if (auto bundle = classifyBundle(executablePath)) {
        auto found = bundleIcon(executablePath, bundle->bundlePath);
        icon = found ? *found : copiedWorkspaceIcon(bundle->bundlePath);
    } else {
        icon = copiedWorkspaceIcon(executablePath);
    }
    std::lock_guard lock(mutex_);
    return *icons_.insert(executablePath, icons_.value(executablePath, icon));
}

ApplicationIcon ApplicationIconCache::copiedWorkspaceIcon(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (info.isDir())
        return ApplicationIcon::themeIcon(QStringLiteral("folder"));
    if (filePath.endsWith(QLatin1String(".desktop"))) {
        if (auto parsed = parseDesktopEntry(filePath); parsed && parsed->entry.icon)
            return desktopIcon(*parsed->entry.icon);
    }
    if (info.isFile() && info.isExecutable())
        return ApplicationIcon::themeIcon(QStringLiteral("application-x-executable"));
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(info);
    const QString name = type.iconName();
    return ApplicationIcon::themeIcon(name.isEmpty() ? QStringLiteral("application-octet-stream") : name);
}

// ---- Simulators -----------------------------------------------------------------

SimulatorPlatformCache& SimulatorPlatformCache::shared()
{
    static SimulatorPlatformCache cache;
    return cache;
}

std::optional<SimulatorPlatform> SimulatorPlatformCache::platform(const QString&) const
{
    return std::nullopt;
}

} // namespace vardun
