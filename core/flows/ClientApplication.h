#pragma once

#include "foundation/settings_keys/RawValueEnum.h"
#include "foundation/settings_keys/SettingsBridge.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

namespace vardun {

class Flow;

// An icon as the core can name it (the core has no images): the window
// layer resolves it.
//   named:     an image the application ships ("ExecutableBinaryIcon", "MacDevice").
//   themeIcon: a freedesktop icon theme name (QIcon::fromTheme).
//   file:      an image file on disk.
struct ApplicationIcon {
    enum class Kind { named, themeIcon, file };

    Kind kind = Kind::named;
    QString name;

    static ApplicationIcon named(QString name) { return {Kind::named, std::move(name)}; }
    static ApplicationIcon themeIcon(QString name) { return {Kind::themeIcon, std::move(name)}; }
    static ApplicationIcon file(QString path) { return {Kind::file, std::move(path)}; }

    bool operator==(const ApplicationIcon&) const = default;
};

// The images the application ships for these values.
namespace ApplicationIconName {
inline constexpr const char* executableBinary = "ExecutableBinaryIcon";
inline constexpr const char* remoteDevice = "MacDevice";
} // namespace ApplicationIconName

// What holds an executable. On Linux every installed application is a
// generalApp (a desktop-file application, Flatpak, Snap or AppImage); the
// simulator kinds never occur.
enum class BundleKind { generalApp, simulatorApp, simulatorSystemApp, iOSWrapper };

struct BundleClassification {
    // The desktop file, or the Flatpak app folder (.../flatpak/app/<id>), the
    // Snap folder (/snap/<name>) or the AppImage mount (/tmp/.mount_<name>...).
    QString bundlePath;
    BundleKind kind = BundleKind::generalApp;

    bool operator==(const BundleClassification&) const = default;
};

// The application an executable path belongs to, if any. Flatpak, Snap and
// AppImage by their folders; else an executable that a desktop file of the
// XDG application folders runs.
std::optional<BundleClassification> classifyBundle(const QString& executablePath);

// A client application: a name and, usually, its executable's path.
// Equal (and hashed) by name and path; the icon is chosen when it is made.
class Application {
public:
    Application(QString name, std::optional<QString> path);

    const QString& name() const { return name_; }
    const ApplicationIcon& icon() const { return icon_; }
    const std::optional<QString>& path() const { return path_; }
    std::optional<QString> bundlePath() const;
    // Executables under /usr/lib/, /usr/libexec/, /usr/sbin/ or /lib/systemd/
    // that belong to no installed application (classifyBundle).
    bool isSystemProcess() const { return isSystemProcess_; }
    // No simulators on Linux: always false.
    bool isSimulatorSystemProcess() const { return false; }

    // {"name": ..., "path": ...}; "path" only when present.
    QJsonObject toJsonObject() const;
    // "name" is required; "path" may be missing or null.
    static std::optional<Application> fromJsonObject(const QJsonObject& object);
    // The stored form in the settings: compact JSON, members sorted.
    QString encodedJson() const;
    static std::optional<Application> decode(const QString& json);

    bool operator==(const Application& other) const { return name_ == other.name_ && path_ == other.path_; }
    size_t hashValue(size_t seed = 0) const;
    // Application(name: "curl", path: "/usr/bin/curl"); an absent path reads "nil".
    QString debugDescription() const;

private:
    QString name_;
    ApplicationIcon icon_;
    std::optional<QString> path_;
    bool isSystemProcess_ = false;
};

inline size_t qHash(const Application& application, size_t seed = 0)
{
    return application.hashValue(seed);
}

// Whether an executable path counts as a system process (see Application);
// whether it belongs to an application is asked once per path.
bool isSystemProcessPath(const QString& path);
// The same of a path's UTF-8 bytes, without allocating once asked.
bool isSystemProcessPath(std::string_view path);

template <>
struct SettingsBridge<Application> {
    static std::optional<QVariant> toStored(const Application& v) { return QVariant(v.encodedJson()); }
    static std::optional<Application> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return Application::decode(v.toString());
    }
};

// One process of a local client.
struct ClientProcess {
    std::optional<qint32> processID;
    QString processName;
    std::optional<QString> processPath;
    ApplicationIcon processIcon;

    bool operator==(const ClientProcess&) const = default;
};

struct LocalClient {
    ClientProcess process;
    // The root of the process's tree as the engine reports it, if it does.
    std::optional<ClientProcess> rootProcess;

    bool operator==(const LocalClient&) const = default;
};

struct RemoteClient {
    QString address;     // the client's IP
    QString fullAddress; // "ip:port"
    std::optional<ApplicationIcon> icon;

    // The icon of every remote client.
    static ApplicationIcon deviceIcon() { return ApplicationIcon::named(ApplicationIconName::remoteDevice); }

    bool operator==(const RemoteClient&) const = default;
};

// Who made a flow: a process on this machine or a remote client.
class ClientDetail {
public:
    explicit ClientDetail(LocalClient local) : value_(std::move(local)) {}
    explicit ClientDetail(RemoteClient remote) : value_(std::move(remote)) {}
    // Read from the flow each time (nothing is cached).
    explicit ClientDetail(const Flow& flow);

    bool isLocal() const { return std::holds_alternative<LocalClient>(value_); }
    const LocalClient* local() const { return std::get_if<LocalClient>(&value_); }
    const RemoteClient* remote() const { return std::get_if<RemoteClient>(&value_); }

    // The root process's when there is one, else the process's; a remote
    // client's icon and address.
    std::optional<ApplicationIcon> representationIcon() const;
    QString representationName() const;

    bool operator==(const ClientDetail&) const = default;

private:
    std::variant<LocalClient, RemoteClient> value_;
};

// The icon for each executable path, found once and kept for the process's
// life. Safe to use from any thread.
class ApplicationIconCache {
public:
    static ApplicationIconCache& shared();

    // The image shipped for executables without an icon of their own.
    static ApplicationIcon executableBinaryIcon()
    {
        return ApplicationIcon::named(ApplicationIconName::executableBinary);
    }

    // The empty path, and a path to nothing, give executableBinaryIcon (only
    // the latter is kept); an application's executable its application's
    // icon; another file the icon of its type.
    ApplicationIcon match(const QString& executablePath);
    // The icon a file manager shows for the file: a desktop file's Icon=,
    // "folder" for a folder, an executable's or the file type's theme icon.
    static ApplicationIcon copiedWorkspaceIcon(const QString& filePath);

    bool contains(const QString& executablePath) const;

private:
    mutable std::mutex mutex_;
    QHash<QString, ApplicationIcon> icons_;
};

enum class SimulatorPlatform { iOS, tvOS, watchOS, visionOS };

template <>
struct RawValues<SimulatorPlatform> {
    static constexpr std::array<std::pair<SimulatorPlatform, const char*>, 4> cases {{
        {SimulatorPlatform::iOS, "iOS"},
        {SimulatorPlatform::tvOS, "tvOS"},
        {SimulatorPlatform::watchOS, "watchOS"},
        {SimulatorPlatform::visionOS, "visionOS"},
    }};
};

// The platform of the simulator app holding an executable. There are no
// simulators on Linux: always absent.
class SimulatorPlatformCache {
public:
    static SimulatorPlatformCache& shared();
    std::optional<SimulatorPlatform> platform(const QString& executablePath) const;
};

} // namespace vardun

template <>
struct std::hash<vardun::Application> {
    size_t operator()(const vardun::Application& application) const noexcept { return application.hashValue(); }
};
