#include "platform/GnomeProxySettings.h"

#include "platform/SessionBus.h"

// The backend's type tells dconf from the memory backend.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

namespace vardun::platform {

bool gnomeProxySettingsReachable()
{
    // dconf's settings watch and write through the session bus: opening them
    // without one would start a bus that outlives Vardun.
    if (sessionBusAddress().empty())
        return false;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE)
                                     : nullptr;
    if (!schema)
        return false;
    g_settings_schema_unref(schema);
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool dconf = backend && std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
    if (backend)
        g_object_unref(backend);
    if (!dconf)
        return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    g_object_unref(bus);
    return true;
}

} // namespace vardun::platform
