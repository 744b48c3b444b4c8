#pragma once

#include "platform/SettingsBackend.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vardun::platform {

// The application's preferences: a persistent domain (what was written,
// kept by a SettingsBackend) searched before a registration domain (defaults
// registered in memory, never written). Safe to use from any thread.
//
// Observers are told, on the writing thread and after the store's lock is
// released, each time the stored value of a name they watch changes. Once
// an observation's cancel() returns, its handler is not running and never
// runs again; one observer's handler runs for one change at a time.
class UserDefaults {
public:
    // An observation; it ends when this object is destroyed or cancel() runs.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation() { cancel(); }
        void cancel();
        bool isActive() const;

    private:
        friend class UserDefaults;
        struct Entry;
        explicit Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    explicit UserDefaults(std::unique_ptr<SettingsBackend> backend);

    // The process's store over "$XDG_CONFIG_HOME/vardun/preferences.json",
    // loaded on first use.
    static UserDefaults& standard();

    // The persistent value, else the registered default.
    std::optional<QVariant> object(const QString& name) const;
    // The persistent value only.
    std::optional<QVariant> persistentObject(const QString& name) const;
    std::optional<QVariant> registeredObject(const QString& name) const;

    // Both first take in what another program wrote to the persistent
    // domain meanwhile (its observers are told of those names too).
    void set(const QString& name, const QVariant& value);
    void remove(const QString& name);
    // Reads the value afresh (persistent, else registered), hands it to
    // `edit` and stores what it answers (nothing removes the persistent
    // value), all under the store's lock: an edit of a list never writes
    // over what another program or thread added meanwhile. `edit` must not
    // use the store.
    void update(const QString& name,
                const std::function<std::optional<QVariant>(const std::optional<QVariant>&)>& edit);
    void registerDefault(const QString& name, const QVariant& value);

    // Watches the given stored names (all names when empty).
    [[nodiscard]] Observation observe(QStringList names, std::function<void(const QString& name)> handler);

    // Swaps the persistent domain; registered defaults stay (tests).
    void replaceBackend(std::unique_ptr<SettingsBackend> backend);

private:
    void notify(const QString& name);

    mutable std::mutex mutex_;
    std::unique_ptr<SettingsBackend> backend_;
    QVariantMap registered_;
    std::vector<std::shared_ptr<Observation::Entry>> observers_;
};

} // namespace vardun::platform
