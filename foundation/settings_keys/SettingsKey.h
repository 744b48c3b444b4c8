#pragma once

#include "foundation/settings_keys/SettingsBridge.h"
#include "foundation/utils/Publisher.h"
#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

namespace vardun {

using SettingsObservation = platform::UserDefaults::Observation;

// A typed entry of the standard user defaults. Creating a key registers its
// default (in stored form) in the registration domain; reading never fails:
// a missing entry, or one that does not convert back, reads as the default
// and the entry is left as it is.
template <class T>
class SettingsKey {
public:
    using Value = T;
    using Bridge = SettingsBridge<T>;

    SettingsKey(QString name, QString storedName, T defaultValue)
        : name_(std::move(name)), storedName_(std::move(storedName)), defaultValue_(std::move(defaultValue))
    {
        if (auto stored = Bridge::toStored(defaultValue_))
            defaults().registerDefault(storedName_, *stored);
    }

    const QString& name() const { return name_; }
    const QString& storedName() const { return storedName_; }
    const T& defaultValue() const { return defaultValue_; }

    T get() const
    {
        auto stored = defaults().object(storedName_);
        if (!stored)
            return defaultValue_;
        if (auto value = Bridge::fromStored(*stored))
            return std::move(*value);
        return defaultValue_;
    }

    // A value that gives no stored form (no value of an optional key)
    // removes the entry, so the key reads its default again.
    void set(const T& value) const
    {
        if (auto stored = Bridge::toStored(value))
            defaults().set(storedName_, *stored);
        else
            defaults().remove(storedName_);
    }

    void reset() const { defaults().remove(storedName_); }

    // set(edit(get())) with the value read afresh and written under the
    // store's lock, so that an edit is never made on an outdated value.
    void update(const std::function<T(T)>& edit) const
    {
        defaults().update(storedName_, [this, &edit](const std::optional<QVariant>& stored) {
            std::optional<T> value;
            if (stored)
                value = Bridge::fromStored(*stored);
            return Bridge::toStored(edit(value ? std::move(*value) : defaultValue_));
        });
    }

    // Calls `handler` with the key's value each time its stored value
    // changes, on the writing thread; with `initial`, once at once too.
    [[nodiscard]] SettingsObservation observe(std::function<void(const T&)> handler, bool initial = false) const
    {
        auto observation = defaults().observe({storedName_}, [this, handler](const QString&) { handler(get()); });
        if (initial)
            handler(get());
        return observation;
    }

    // The same as a stream: the key's value on each change of its stored
    // value, on the writing thread; with `initial`, the current value first.
    Publisher<T> publisher(bool initial = false) const
    {
        return Publisher<T>([this, initial](Subscriber<T> subscriber) {
            auto observation = std::make_shared<SettingsObservation>(defaults().observe(
                {storedName_}, [this, onValue = subscriber.onValue](const QString&) { onValue(get()); }));
            if (initial)
                subscriber.onValue(get());
            return AnyCancellable([observation] { observation->cancel(); });
        });
    }

private:
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    QString name_;
    QString storedName_;
    T defaultValue_;
};

// Calls `handler` each time any of the keys' stored values changes; with
// `initial`, once at once too.
template <class... Keys>
[[nodiscard]] SettingsObservation observeKeys(std::function<void()> handler, bool initial, const Keys&... keys)
{
    auto observation = platform::UserDefaults::standard().observe(QStringList {keys.storedName()...},
                                                                  [handler](const QString&) { handler(); });
    if (initial)
        handler();
    return observation;
}

} // namespace vardun
