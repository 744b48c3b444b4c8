#include "platform/UserDefaults.h"

#include "platform/XdgPaths.h"

namespace vardun::platform {

struct UserDefaults::Observation::Entry {
    QStringList names;
    std::function<void(const QString&)> handler;
    // Held while the handler runs: cancel() waits for a handler running on
    // another thread, and may be called from inside the handler itself.
    std::recursive_mutex running;
    bool active = true; // Guarded by `running`.
    UserDefaults* owner = nullptr;
};

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        cancel();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void UserDefaults::Observation::cancel()
{
    if (!entry_)
        return;
    {
        std::lock_guard running(entry_->running);
        entry_->active = false;
    }
    UserDefaults* owner = entry_->owner;
    {
        std::lock_guard lock(owner->mutex_);
        std::erase(owner->observers_, entry_);
    }
    entry_.reset();
}

bool UserDefaults::Observation::isActive() const
{
    if (!entry_)
        return false;
    std::lock_guard running(entry_->running);
    return entry_->active;
}

UserDefaults::UserDefaults(std::unique_ptr<SettingsBackend> backend) : backend_(std::move(backend)) {}

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: keys and observers may be used during static teardown.
    static UserDefaults* instance = new UserDefaults(std::make_unique<JsonFileSettingsBackend>(preferencesFile()));
    return *instance;
}

std::optional<QVariant> UserDefaults::object(const QString& name) const
{
    std::lock_guard lock(mutex_);
    if (auto v = backend_->value(name))
        return v;
    auto it = registered_.constFind(name);
    if (it != registered_.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QVariant> UserDefaults::persistentObject(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return backend_->value(name);
}

std::optional<QVariant> UserDefaults::registeredObject(const QString& name) const
{
    std::lock_guard lock(mutex_);
    auto it = registered_.constFind(name);
    if (it != registered_.constEnd())
        return *it;
    return std::nullopt;
}

void UserDefaults::set(const QString& name, const QVariant& value)
{
    QStringList changed;
    {
        std::lock_guard lock(mutex_);
        changed = backend_->reloadIfChanged();
        auto old = backend_->value(name);
        if (!(old && *old == value && old->typeId() == value.typeId())) {
            backend_->setValue(name, value);
            if (!changed.contains(name))
                changed.append(name);
        }
    }
    for (const QString& each : changed)
        notify(each);
}

void UserDefaults::remove(const QString& name)
{
    QStringList changed;
    {
        std::lock_guard lock(mutex_);
        changed = backend_->reloadIfChanged();
        if (backend_->value(name)) {
            backend_->remove(name);
            if (!changed.contains(name))
                changed.append(name);
        }
    }
    for (const QString& each : changed)
        notify(each);
}

void UserDefaults::update(const QString& name,
                          const std::function<std::optional<QVariant>(const std::optional<QVariant>&)>& edit)
{
    QStringList changed;
    {
        std::lock_guard lock(mutex_);
        changed = backend_->reloadIfChanged();
        auto old = backend_->value(name);
        std::optional<QVariant> current = old;
        if (!current) {
            auto it = registered_.constFind(name);
            if (it != registered_.constEnd())
                current = *it;
        }
        const std::optional<QVariant> next = edit(current);
        if (!next) {
            if (old) {
                backend_->remove(name);
                changed.append(name);
            }
        } else if (!(old && *old == *next && old->typeId() == next->typeId())) {
            backend_->setValue(name, *next);
            changed.append(name);
        }
        changed.removeDuplicates();
    }
    for (const QString& each : changed)
        notify(each);
}

void UserDefaults::registerDefault(const QString& name, const QVariant& value)
{
    std::lock_guard lock(mutex_);
    registered_.insert(name, value);
}

UserDefaults::Observation UserDefaults::observe(QStringList names, std::function<void(const QString&)> handler)
{
    auto entry = std::make_shared<Observation::Entry>();
    entry->names = std::move(names);
    entry->handler = std::move(handler);
    entry->owner = this;
    std::lock_guard lock(mutex_);
    observers_.push_back(entry);
    return Observation(entry);
}

void UserDefaults::replaceBackend(std::unique_ptr<SettingsBackend> backend)
{
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
}

void UserDefaults::notify(const QString& name)
{
    std::vector<std::shared_ptr<Observation::Entry>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    // Handlers run without the lock: they read keys, and may write them.
    for (const auto& entry : observers) {
        if (!entry->names.isEmpty() && !entry->names.contains(name))
            continue;
        std::lock_guard running(entry->running);
        if (entry->active)
            entry->handler(name);
    }
}

} // namespace vardun::platform
