#include "settings/SettingsBindings.h"

#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QPointer>

namespace vardun {

namespace {

// Owns the observation; its destruction (with the owner) ends it.
class SettingsFollower : public QObject {
public:
    SettingsFollower(QObject* owner, std::function<void()> apply, const QStringList& names)
        : QObject(owner), apply_(std::move(apply))
    {
        observation_ = platform::UserDefaults::standard().observe(names, [this](const QString&) {
            // Writers may be on any thread; the widget is updated on its own.
            QMetaObject::invokeMethod(this, [this] { apply_(); });
        });
    }

private:
    std::function<void()> apply_;
    platform::UserDefaults::Observation observation_;
};

} // namespace

void followSettings(QObject* owner, std::function<void()> apply, QStringList storedNames)
{
    new SettingsFollower(owner, std::move(apply), storedNames);
}

void bindCheckBox(QCheckBox* box, const SettingsKey<bool>& key)
{
    box->setChecked(key.get());
    QObject::connect(box, &QCheckBox::toggled, box, [&key](bool on) { key.set(on); });
    followKeys(
        box,
        [box, &key] {
            const QSignalBlocker blocker(box);
            box->setChecked(key.get());
        },
        key);
}

} // namespace vardun
