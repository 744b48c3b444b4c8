#include "platform/DesktopApplications.h"

#include "platform/ChildProcess.h"
#include "platform/ChildSignals.h"
#include "platform/DesktopEntryExec.h"
#include "platform/SessionBus.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QFile>

#include <unistd.h>

namespace vardun::platform {

struct DesktopApplication::Native {
    explicit Native(GAppInfo* info) : info(G_APP_INFO(g_object_ref(info))) {}
    ~Native() { g_object_unref(info); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    GAppInfo* info;
};

namespace {

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QStringList iconsOf(GAppInfo* info)
{
    GIcon* icon = g_app_info_get_icon(info);
    QStringList icons;
    if (!icon)
        return icons;
    if (G_IS_THEMED_ICON(icon)) {
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name)
            icons << QString::fromUtf8(*name);
    } else if (G_IS_FILE_ICON(icon)) {
        if (gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
            icons << QString::fromLocal8Bit(path);
            g_free(path);
        }
    }
    return icons;
}

QString stringOf(GDesktopAppInfo* info, const char* key)
{
    gchar* value = g_desktop_app_info_get_string(info, key);
    QString text = fromUtf8(value);
    g_free(value);
    return text;
}

// In the child before exec (async-signal-safe only): the signals and the
// session ChildProcess gives every program it starts.
void childSetup(gpointer)
{
    resetSignalsInChild();
    ::setsid();
}

} // namespace

std::optional<QString> DesktopApplication::open(const QString& path) const
{
    if (!native_)
        return QStringLiteral("The application is not known.");
    GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    // An entry that runs a program of its own is started as ChildProcess
    // starts programs: GLib would start it through gio-launch-desktop,
    // which hides a program that cannot run. An entry in a terminal or
    // started over D-Bus is left to GLib.
    GDesktopAppInfo* entry = G_IS_DESKTOP_APP_INFO(native_->info) ? G_DESKTOP_APP_INFO(native_->info) : nullptr;
    if (entry && !g_desktop_app_info_get_boolean(entry, "Terminal")
        && !g_desktop_app_info_get_boolean(entry, "DBusActivatable")) {
        const QStringList command = expandDesktopEntryExec(
            desktopEntryExecArguments(fromUtf8(g_app_info_get_commandline(native_->info))),
            {fromUtf8(g_app_info_get_name(native_->info)), stringOf(entry, "Icon"),
             QFile::decodeName(g_desktop_app_info_get_filename(entry))},
            DesktopEntryDocument {path, QString::fromUtf8(uri)});
        g_free(uri);
        if (command.isEmpty())
            return QStringLiteral("Its command cannot be read.");
        ChildProcessStart start {command.front(), command.mid(1), {}};
        start.workingDirectory = stringOf(entry, "Path");
        const auto started = spawnDetached(start);
        if (const auto* why = std::get_if<QString>(&started))
            return command.front() + QStringLiteral(": ") + *why;
        return std::nullopt;
    }
    GList* uris = g_list_append(nullptr, uri);
    GError* error = nullptr;
    // GLib's spawn closes every descriptor beyond 0-2.
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    // Without it, the program would get this process's environment.
    GAppLaunchContext* context = newUserLaunchContext();
    const gboolean started = entry ? g_desktop_app_info_launch_uris_as_manager(entry, uris, context, flags, childSetup,
                                                                               nullptr, nullptr, nullptr, &error)
                                   : g_app_info_launch_uris(native_->info, uris, context, &error);
    g_object_unref(context);
    g_list_free_full(uris, g_free);
    if (started)
        return std::nullopt;
    const QString why = error ? fromUtf8(error->message) : QStringLiteral("The application could not be started.");
    g_clear_error(&error);
    return why;
}

std::vector<DesktopApplication> applicationsForMimeType(const QString& mimeType)
{
    gchar* type = g_content_type_from_mime_type(mimeType.toUtf8().constData());
    std::vector<DesktopApplication> applications;
    if (!type)
        return applications;
    const auto add = [&](GAppInfo* info, bool isDefault) {
        const QString id = fromUtf8(g_app_info_get_id(info));
        for (const DesktopApplication& listed : applications) {
            if (!id.isEmpty() && listed.id_ == id)
                return;
        }
        DesktopApplication application;
        application.id_ = id;
        application.name_ = fromUtf8(g_app_info_get_display_name(info));
        application.icons_ = iconsOf(info);
        application.commandLine_ = fromUtf8(g_app_info_get_commandline(info));
        application.isDefault_ = isDefault;
        application.native_ = std::make_shared<DesktopApplication::Native>(info);
        applications.push_back(std::move(application));
    };
    if (GAppInfo* preferred = g_app_info_get_default_for_type(type, FALSE)) {
        add(preferred, true);
        g_object_unref(preferred);
    }
    GList* recommended = g_app_info_get_recommended_for_type(type);
    for (GList* item = recommended; item; item = item->next)
        add(G_APP_INFO(item->data), false);
    g_list_free_full(recommended, g_object_unref);
    g_free(type);
    return applications;
}

QString mimeTypeOfFile(const QString& path)
{
    GFile* file = g_file_new_for_path(path.toUtf8().constData());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    if (!info)
        return {};
    QString mimeType;
    if (const char* type = g_file_info_get_content_type(info)) {
        gchar* name = g_content_type_get_mime_type(type);
        mimeType = fromUtf8(name);
        g_free(name);
    }
    g_object_unref(info);
    return mimeType;
}

} // namespace vardun::platform
