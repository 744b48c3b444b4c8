#include "platform/SecretStoreLibsecret.h"

#include "platform/SessionBus.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace vardun::platform {

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";

GQuark promptRefusedQuark()
{
    return g_quark_from_static_string("vardun-secret-store-prompt-refused");
}

// A SecretService that refuses prompts unless `allowPrompts` is set. libsecret
// prompts on its own whenever the service asks for one (storing into a locked
// collection, creating the default collection...); routing every prompt
// through here is the one place that guarantees none appears unasked.
struct VardunSecretService {
    SecretService parent;
    gboolean allowPrompts;
};

struct VardunSecretServiceClass {
    SecretServiceClass parentClass;
};

G_DEFINE_TYPE(VardunSecretService, vardun_secret_service, SECRET_TYPE_SERVICE)

bool promptsAllowed(SecretService* service)
{
    return reinterpret_cast<VardunSecretService*>(service)->allowPrompts;
}

SecretServiceClass* parentServiceClass()
{
    return SECRET_SERVICE_CLASS(vardun_secret_service_parent_class);
}

const char* const kRefusalMessage = "The keyring must be unlocked or created by the user";
const char* const kLockedMessage = "The keyring is locked and only the user can unlock it";

void dismissPrompt(SecretPrompt* prompt)
{
    // The service keeps a prompt object until it is answered; answer it.
    g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", g_variant_new("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                      nullptr, nullptr, nullptr);
}

GVariant* promptSync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                     const GVariantType* returnType, GError** error)
{
    if (promptsAllowed(self))
        return parentServiceClass()->prompt_sync(self, prompt, cancellable, returnType, error);
    dismissPrompt(prompt);
    g_set_error_literal(error, promptRefusedQuark(), 1, kRefusalMessage);
    return nullptr;
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType, GCancellable* cancellable,
                 GAsyncReadyCallback callback, gpointer userData)
{
    if (promptsAllowed(self)) {
        parentServiceClass()->prompt_async(self, prompt, returnType, cancellable, callback, userData);
        return;
    }
    dismissPrompt(prompt);
    GTask* task = g_task_new(self, cancellable, callback, userData);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(&promptAsync));
    g_task_return_new_error(task, promptRefusedQuark(), 1, "%s", kRefusalMessage);
    g_object_unref(task);
}

GVariant* promptFinish(SecretService* self, GAsyncResult* result, GError** error)
{
    if (g_task_is_valid(result, self)
        && g_task_get_source_tag(G_TASK(result)) == reinterpret_cast<gpointer>(&promptAsync))
        return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
    return parentServiceClass()->prompt_finish(self, result, error);
}

void vardun_secret_service_init(VardunSecretService* self)
{
    self->allowPrompts = FALSE;
}

void vardun_secret_service_class_init(VardunSecretServiceClass* klass)
{
    klass->parentClass.prompt_sync = promptSync;
    klass->parentClass.prompt_async = promptAsync;
    klass->parentClass.prompt_finish = promptFinish;
}

const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema v {};
        v.name = "com.vardunapp.Vardun.Secret";
        v.flags = SECRET_SCHEMA_NONE;
        v.attributes[0].name = "service";
        v.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        v.attributes[1].name = "account";
        v.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return v;
    }();
    return &s;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

bool isUnreachable(const GError* error)
{
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_CONNECTION_CLOSED: // also a broken pipe
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_TIMED_OUT:
            return true;
        default:
            return false;
        }
    }
    return false;
}

SecretStoreError toStoreError(GError* raw, const std::string& what)
{
    ErrorPtr error(raw);
    g_dbus_error_strip_remote_error(error.get());
    auto kind = SecretStoreError::Kind::failure;
    if (error->domain == promptRefusedQuark() || g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        kind = SecretStoreError::Kind::userInteractionRequired;
    else if (isUnreachable(error.get()))
        kind = SecretStoreError::Kind::unavailable;
    return SecretStoreError(kind, what + ": " + error->message);
}

// Makes `context` the calling thread's default for the scope, so that the
// proxies made inside deliver their signals there and not to the global
// default context, which the application's event loop owns. Draining it on
// entry and exit keeps those deliveries from piling up.
class ContextScope {
public:
    explicit ContextScope(GMainContext* context) : context_(context)
    {
        g_main_context_push_thread_default(context_);
        drain();
    }
    ~ContextScope()
    {
        drain();
        g_main_context_pop_thread_default(context_);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    void drain()
    {
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }
    GMainContext* context_;
};

class Attributes {
public:
    Attributes(const std::string& service, const std::string& account)
        : table_(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

class ItemList {
public:
    explicit ItemList(GList* items) : items_(items) {}
    ~ItemList() { g_list_free_full(items_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* get() const { return items_; }

private:
    GList* items_;
};

bool isUtf8(const std::string& s)
{
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

std::string quoted(const std::string& account)
{
    return "\"" + account + "\"";
}

// Async D-Bus steps of the availability probe, run on a private context until
// they finish; a timer cancels them at the deadline.
class Probe {
public:
    explicit Probe(std::chrono::milliseconds timeout)
        : context_(g_main_context_new())
        , cancellable_(g_cancellable_new())
        , deadline_(std::chrono::steady_clock::now() + timeout)
    {
        g_main_context_push_thread_default(context_);
        timer_ = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(timeout.count(), 1)));
        g_source_set_callback(
            timer_,
            [](gpointer c) -> gboolean {
                g_cancellable_cancel(G_CANCELLABLE(c));
                return G_SOURCE_REMOVE;
            },
            cancellable_, nullptr);
        g_source_attach(timer_, context_);
    }

    ~Probe()
    {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        if (connection_) {
            g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
            g_object_unref(connection_);
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool connect(const std::string& address)
    {
        g_dbus_connection_new_for_address(address.c_str(),
                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                               | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, cancellable_, onReady, this);
        GAsyncResult* result = wait();
        connection_ = g_dbus_connection_new_for_address_finish(result, nullptr);
        g_object_unref(result);
        return connection_ != nullptr;
    }

    // The reply of a method of the bus itself, or nullptr.
    GVariant* callBus(const char* method, GVariant* parameters, const char* replyType)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               static_cast<int>(left.count()), cancellable_, onReady, this);
        GAsyncResult* result = wait();
        GVariant* reply = g_dbus_connection_call_finish(connection_, result, nullptr);
        g_object_unref(result);
        return reply;
    }

private:
    static void onReady(GObject*, GAsyncResult* result, gpointer self)
    {
        static_cast<Probe*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    GAsyncResult* wait()
    {
        // Cancellation at the deadline finishes the step too, so this ends.
        while (!result_)
            g_main_context_iteration(context_, TRUE);
        return std::exchange(result_, nullptr);
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timer_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GAsyncResult* result_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

// gnome-keyring does not search a locked collection at all, so "not found"
// means nothing while the collection our items go to is locked.
bool defaultCollectionIsLocked(SecretService* secrets, const std::string& what)
{
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        throw toStoreError(error, what);
    if (!collection)
        return false;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked;
}

} // namespace

struct SecretStoreLibsecret::Impl {
    std::mutex mutex;
    GMainContext* context = g_main_context_new();
    // GLib's session bus connection, which libsecret's proxies use too.
    GDBusConnection* connection = nullptr;
    SecretService* service = nullptr;
    // The unique name of the service process our session with it belongs to.
    std::string serviceOwner;

    ~Impl()
    {
        {
            ContextScope scope(context);
            dropService();
            dropConnection();
        }
        g_main_context_unref(context);
    }

    void dropService()
    {
        if (service)
            g_object_unref(service);
        service = nullptr;
        serviceOwner.clear();
    }

    // Shared with the rest of the process, so never closed here; once nobody
    // holds a closed one, GLib connects afresh.
    void dropConnection()
    {
        if (connection)
            g_object_unref(connection);
        connection = nullptr;
    }

    // Forgets what belongs to a bus or a service that has gone: a restarted
    // service knows nothing of our session.
    void forgetStale()
    {
        if (connection && g_dbus_connection_is_closed(connection)) {
            dropService();
            dropConnection();
        }
        if (!service)
            return;
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        const std::string current = owner ? owner : "";
        g_free(owner);
        if (serviceOwner.empty())
            serviceOwner = current; // Activated by our first call; now known.
        else if (current != serviceOwner)
            dropService();
    }

    SecretService* ensureService(const std::string& what)
    {
        forgetStale();
        if (service)
            return service;
        if (!connection) {
            // Without an address GLib would try to autolaunch a bus.
            if (sessionBusAddress().empty())
                throw SecretStoreError(SecretStoreError::Kind::unavailable,
                                       what + ": there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
            GError* error = nullptr;
            connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!connection) {
                auto e = toStoreError(error, what);
                throw SecretStoreError(SecretStoreError::Kind::unavailable, e.what());
            }
            // By default GLib ends the process when the session bus goes away.
            g_dbus_connection_set_exit_on_close(connection, FALSE);
        }
        GError* error = nullptr;
        // libsecret sets the bus, name and path of the proxy itself.
        auto* created = static_cast<SecretService*>(g_initable_new(vardun_secret_service_get_type(), nullptr, &error,
                                                                   "flags", SECRET_SERVICE_OPEN_SESSION, nullptr));
        if (!created)
            throw toStoreError(error, what);
        service = created;
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        serviceOwner = owner ? owner : "";
        g_free(owner);
        return service;
    }

    template <typename Body>
    auto run(const std::string& what, Body&& body)
    {
        std::lock_guard lock(mutex);
        ContextScope scope(context);
        try {
            return body(ensureService(what));
        } catch (const SecretStoreError& e) {
            // The next call connects afresh instead of reusing a dead session.
            if (e.kind() == SecretStoreError::Kind::unavailable) {
                dropService();
                if (connection && g_dbus_connection_is_closed(connection))
                    dropConnection();
            }
            throw;
        }
    }
};

SecretStoreLibsecret::SecretStoreLibsecret() : impl_(std::make_unique<Impl>()) {}

SecretStoreLibsecret::~SecretStoreLibsecret() = default;

namespace {

void requireUtf8(const std::string& service, const std::string& account, const std::string& what)
{
    if (!isUtf8(service) || !isUtf8(account))
        throw SecretStoreError(SecretStoreError::Kind::failure,
                               what + ": service and account names must be UTF-8 text");
}

} // namespace

std::optional<std::string> SecretStoreLibsecret::read(const std::string& service, const std::string& account)
{
    auto dated = readDated(service, account);
    if (!dated)
        return std::nullopt;
    return std::move(dated->data);
}

std::optional<DatedSecret> SecretStoreLibsecret::readDated(const std::string& service, const std::string& account)
{
    const std::string what = "Cannot read the secret " + quoted(account) + " from the Secret Service";
    requireUtf8(service, account, what);
    return impl_->run(what, [&](SecretService* secrets) -> std::optional<DatedSecret> {
        Attributes attributes(service, account);
        GError* error = nullptr;
        // No SECRET_SEARCH_UNLOCK: locked items are reported, not unlocked.
        GList* found = secret_service_search_sync(secrets, schema(), attributes.get(),
                                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                  nullptr, &error);
        if (error)
            throw toStoreError(error, what);
        ItemList items(found);
        // Copies in several collections: the one written last counts, and a
        // locked one may be that one.
        SecretItem* newest = nullptr;
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item))
                throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, what + ": " + kLockedMessage);
            if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest))
                newest = item;
        }
        if (!newest) {
            if (defaultCollectionIsLocked(secrets, what))
                throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, what + ": " + kLockedMessage);
            return std::nullopt;
        }
        SecretValue* value = secret_item_get_secret(newest);
        if (!value) {
            if (!secret_item_load_secret_sync(newest, nullptr, &error))
                throw toStoreError(error, what);
            value = secret_item_get_secret(newest);
        }
        if (!value)
            throw SecretStoreError(SecretStoreError::Kind::failure, what + ": the item has no data");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        DatedSecret dated {std::string(bytes, length), std::chrono::system_clock::time_point(std::chrono::seconds(
                                                           static_cast<int64_t>(secret_item_get_modified(newest))))};
        secret_value_unref(value);
        return dated;
    });
}

void SecretStoreLibsecret::write(const std::string& service, const std::string& account, const std::string& data)
{
    const std::string what = "Cannot store the secret " + quoted(account) + " in the Secret Service";
    requireUtf8(service, account, what);
    impl_->run(what, [&](SecretService* secrets) {
        Attributes attributes(service, account);
        // Text is marked as such so that keyring managers show it.
        SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()),
                                              isUtf8(data) ? "text/plain" : "application/octet-stream");
        const std::string label = "Vardun: " + account;
        GError* error = nullptr;
        // Replaces an item with the same attributes in the default collection.
        const bool stored = secret_service_store_sync(secrets, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &error);
        secret_value_unref(value);
        if (!stored)
            throw toStoreError(error, what);
    });
}

bool SecretStoreLibsecret::remove(const std::string& service, const std::string& account)
{
    const std::string what = "Cannot delete the secret " + quoted(account) + " from the Secret Service";
    requireUtf8(service, account, what);
    return impl_->run(what, [&](SecretService* secrets) {
        Attributes attributes(service, account);
        GError* error = nullptr;
        GList* found = secret_service_search_sync(secrets, schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                                                  &error);
        if (error)
            throw toStoreError(error, what);
        ItemList items(found);
        if (!found && defaultCollectionIsLocked(secrets, what))
            throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, what + ": " + kLockedMessage);
        // All or nothing: deleting only the unlocked copies would leave a
        // locked one to reappear later.
        for (GList* l = items.get(); l; l = l->next)
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data)))
                throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, what + ": " + kLockedMessage);
        for (GList* l = items.get(); l; l = l->next)
            if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error))
                throw toStoreError(error, what);
        return items.get() != nullptr;
    });
}

void SecretStoreLibsecret::unlockWithUserInteraction()
{
    const std::string what = "Cannot unlock the keyring";
    impl_->run(what, [&](SecretService* secrets) {
        auto* service = reinterpret_cast<VardunSecretService*>(secrets);
        service->allowPrompts = TRUE;
        struct Reset {
            VardunSecretService* service;
            ~Reset() { service->allowPrompts = FALSE; }
        } reset {service};

        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        if (error)
            throw toStoreError(error, what);
        if (!collection) {
            // The service asks the user for the new keyring's password.
            collection = secret_collection_create_sync(secrets, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                       SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
            if (!collection)
                throw toStoreError(error, what);
        }
        // The default collection, and every other one holding an item of
        // ours that is locked: reads decide nothing while any copy is.
        ItemList locked(secret_collection_get_locked(collection) ? g_list_append(nullptr, collection) : nullptr);
        if (!locked.get())
            g_object_unref(collection);
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        GList* found = secret_service_search_sync(secrets, schema(), any, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(any);
        if (error)
            throw toStoreError(error, what);
        ItemList items(found);
        GList* objects = g_list_copy(locked.get());
        for (GList* l = items.get(); l; l = l->next)
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data)))
                objects = g_list_append(objects, l->data);
        if (!objects)
            return;
        // One that stays locked (a prompt of several dismissed) is found
        // so by the next read.
        GList* unlocked = nullptr;
        secret_service_unlock_sync(secrets, objects, nullptr, &unlocked, &error);
        g_list_free(objects);
        const bool done = unlocked != nullptr;
        g_list_free_full(unlocked, g_object_unref);
        if (error)
            throw toStoreError(error, what);
        if (!done)
            throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired,
                                   what + ": the user did not unlock it");
    });
}

bool SecretStoreLibsecret::isAvailable(std::chrono::milliseconds timeout)
{
    return !unavailableReason(timeout);
}

bool SecretStoreLibsecret::isAvailable(const std::string& busAddress, std::chrono::milliseconds timeout)
{
    return !unavailableReason(busAddress, timeout);
}

std::optional<std::string> SecretStoreLibsecret::unavailableReason(std::chrono::milliseconds timeout)
{
    return unavailableReason(sessionBusAddress(), timeout);
}

std::optional<std::string> SecretStoreLibsecret::unavailableReason(const std::string& busAddress,
                                                                   std::chrono::milliseconds timeout)
{
    if (busAddress.empty())
        return "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    Probe probe(timeout);
    if (!probe.connect(busAddress))
        return "the session bus at " + busAddress + " cannot be reached";
    if (GVariant* reply = probe.callBus("NameHasOwner", g_variant_new("(s)", kBusName), "(b)")) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        if (owned)
            return std::nullopt;
    } else {
        return std::string("the session bus does not answer");
    }
    // Not running: a desktop may start it on demand.
    GVariant* reply = probe.callBus("ListActivatableNames", nullptr, "(as)");
    if (!reply)
        return std::string("the session bus does not answer");
    bool activatable = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
        activatable = activatable || g_strcmp0(name, kBusName) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    if (!activatable)
        return std::string("no keyring runs on the session bus, and none can be started there (nothing provides ")
               + kBusName + ")";
    reply = probe.callBus("StartServiceByName", g_variant_new("(su)", kBusName, 0u), "(u)");
    if (!reply)
        return std::string("the keyring of the session bus (") + kBusName + ") did not start";
    g_variant_unref(reply);
    return std::nullopt;
}

} // namespace vardun::platform
