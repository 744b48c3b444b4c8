#include "platform/SystemProxySettingsWatcher.h"

#include "platform/SystemProxyStatusChecker.h"
#include "platform/XdgPaths.h"

#include <gio/gio.h>

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vardun::platform {

// GSettings objects of the proxy schema and its children, with their
// "changed" handlers.
struct SystemProxySettingsWatcher::Gnome {
    std::function<void()> callback;
    std::vector<std::pair<GSettings*, gulong>> settings;
    ~Gnome()
    {
        for (auto [object, handler] : settings) {
            g_signal_handler_disconnect(object, handler);
            g_object_unref(object);
        }
    }
};

namespace {

void onGSettingsChanged(GSettings*, gchar*, gpointer watcher)
{
    (*static_cast<std::function<void()>*>(watcher))();
}

bool onKdeDesktop()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::strstr(desktop, "KDE");
}

QString kioslavercPath()
{
    return QString::fromStdString((xdgConfigHome() / "kioslaverc").string());
}

} // namespace

SystemProxySettingsWatcher::SystemProxySettingsWatcher(std::function<void()> onChange,
                                                       std::chrono::milliseconds settleDelay)
    : onChange_(std::move(onChange))
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleDelay);
    settle_.callOnTimeout([this] {
        if (onChange_)
            onChange_();
    });
}

SystemProxySettingsWatcher::~SystemProxySettingsWatcher()
{
    stop();
}

void SystemProxySettingsWatcher::changed()
{
    // A newer change replaces the call still waiting.
    settle_.start();
}

void SystemProxySettingsWatcher::watchKioslaverc()
{
    const QString path = kioslavercPath();
    if (QFileInfo::exists(path) && !files_->files().contains(path))
        files_->addPath(path);
}

void SystemProxySettingsWatcher::start()
{
    if (watching_)
        return;
    if (onKdeDesktop()) {
        files_ = std::make_unique<QFileSystemWatcher>();
        const QString folder = QFileInfo(kioslavercPath()).absolutePath();
        if (!files_->addPath(folder)) {
            files_.reset();
            return;
        }
        watchKioslaverc();
        QObject::connect(files_.get(), &QFileSystemWatcher::fileChanged, [this] {
            // Replaced files drop out of the watch: take the new one.
            watchKioslaverc();
            changed();
        });
        QObject::connect(files_.get(), &QFileSystemWatcher::directoryChanged, [this] {
            const QString path = kioslavercPath();
            const bool known = files_->files().contains(path);
            watchKioslaverc();
            if (known != files_->files().contains(path) || !QFileInfo::exists(path))
                changed();
        });
        watching_ = true;
        return;
    }
    if (!gnomeProxySettingsReachable())
        return;
    gnome_ = std::make_unique<Gnome>();
    gnome_->callback = [this] { changed(); };
    GSettings* proxy = g_settings_new("org.gnome.system.proxy");
    std::vector<GSettings*> objects = {proxy};
    for (const char* child : {"http", "https", "socks"})
        objects.push_back(g_settings_get_child(proxy, child));
    for (GSettings* object : objects) {
        // GSettings signals changes of the keys that were read.
        GSettingsSchema* schema = nullptr;
        g_object_get(object, "settings-schema", &schema, nullptr);
        gchar** keys = schema ? g_settings_schema_list_keys(schema) : nullptr;
        for (gchar** key = keys; key && *key; ++key)
            g_variant_unref(g_settings_get_value(object, *key));
        g_strfreev(keys);
        if (schema)
            g_settings_schema_unref(schema);
        const gulong handler = g_signal_connect(object, "changed", G_CALLBACK(onGSettingsChanged), &gnome_->callback);
        gnome_->settings.emplace_back(object, handler);
    }
    watching_ = true;
}

void SystemProxySettingsWatcher::stop()
{
    if (!watching_)
        return;
    files_.reset();
    gnome_.reset();
    watching_ = false;
}

} // namespace vardun::platform
