#include "platform/DesktopApplications.h"

#include "platform/ChildProcess.h"
#include "platform/ChildSignals.h"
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

// The Exec= line of a desktop entry for one file, its field codes filled
// in as the Desktop Entry Specification says (a line without a code for
// files gets the file at its end); none when the line cannot be read.
std::optional<QStringList> commandForFile(GDesktopAppInfo* info, const QString& path, const QString& uri)
{
    const char* exec = g_app_info_get_commandline(G_APP_INFO(info));
    gchar** arguments = nullptr;
    if (!exec || !g_shell_parse_argv(exec, nullptr, &arguments, nullptr))
        return std::nullopt;
    QStringList command;
    bool fileGiven = false;
    for (gchar** argument = arguments; *argument; ++argument) {
        const QString text = QString::fromUtf8(*argument);
        if (text == QLatin1String("%f") || text == QLatin1String("%F") || text == QLatin1String("%u")
            || text == QLatin1String("%U")) {
            command << (text.endsWith(u'f') || text.endsWith(u'F') ? path : uri);
            fileGiven = true;
            continue;
        }
        if (text == QLatin1String("%i")) {
            if (gchar* icon = g_desktop_app_info_get_string(info, "Icon")) {
                command << QStringLiteral("--icon") << QString::fromUtf8(icon);
                g_free(icon);
            }
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != u'%' || i + 1 == text.size()) {
                expanded.append(text[i]);
                continue;
            }
            const QChar code = text[++i];
            if (code == u'%') {
                expanded.append(u'%');
            } else if (code == u'f' || code == u'F') {
                expanded.append(path);
                fileGiven = true;
            } else if (code == u'u' || code == u'U') {
                expanded.append(uri);
                fileGiven = true;
            } else if (code == u'c') {
                expanded.append(fromUtf8(g_app_info_get_name(G_APP_INFO(info))));
            } else if (code == u'k') {
                expanded.append(QFile::decodeName(g_desktop_app_info_get_filename(info)));
            }
            // The deprecated codes (%d, %n, %v, %m ...) expand to nothing.
        }
        command << expanded;
    }
    g_strfreev(arguments);
    if (command.isEmpty())
        return std::nullopt;
    if (!fileGiven)
        command << path;
    return command;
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
        const std::optional<QStringList> command = commandForFile(entry, path, QString::fromUtf8(uri));
        g_free(uri);
        if (!command)
            return QStringLiteral("Its command cannot be read.");
        const auto started = spawnDetached({command->front(), command->mid(1), {}});
        if (const auto* why = std::get_if<QString>(&started))
            return command->front() + QStringLiteral(": ") + *why;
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

} // namespace vardun::platform
