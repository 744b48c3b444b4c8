#pragma once

#include "foundation/settings_keys/SettingsKey.h"

#include <QComboBox>
#include <QObject>
#include <QSignalBlocker>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;

namespace vardun {

// Runs `apply` on `owner`'s thread after each change of one of the keys,
// whoever wrote it, for as long as `owner` lives.
void followSettings(QObject* owner, std::function<void()> apply, QStringList storedNames);

template <class... Keys>
void followKeys(QObject* owner, std::function<void()> apply, const Keys&... keys)
{
    followSettings(owner, std::move(apply), QStringList {keys.storedName()...});
}

// A check box that shows the key and writes it at each click.
void bindCheckBox(QCheckBox* box, const SettingsKey<bool>& key);

// One item of a pop-up menu over a key: a title and the value it selects,
// or a separator line.
template <class T>
struct SettingsMenuItem {
    QString title;
    T value {};
    bool isSeparator = false;

    static SettingsMenuItem separator() { return {QString(), T {}, true}; }
};

// A pop-up menu of items over a key; a stored value that is not offered
// selects nothing and is left as it is.
template <class T>
void bindComboBox(QComboBox* combo, const SettingsKey<T>& key, std::vector<SettingsMenuItem<T>> items)
{
    // The combo box's rows are the items, separators included, so a row is
    // its item's index.
    auto shared = std::make_shared<std::vector<SettingsMenuItem<T>>>(std::move(items));
    for (const auto& item : *shared) {
        if (item.isSeparator)
            combo->insertSeparator(combo->count());
        else
            combo->addItem(item.title);
    }
    const auto show = [combo, &key, shared] {
        const T current = key.get();
        int index = -1;
        for (size_t i = 0; i < shared->size(); ++i) {
            if (!(*shared)[i].isSeparator && (*shared)[i].value == current)
                index = static_cast<int>(i);
        }
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(index);
    };
    show();
    QObject::connect(combo, &QComboBox::activated, combo, [&key, shared](int index) {
        if (index >= 0 && static_cast<size_t>(index) < shared->size()
            && !(*shared)[static_cast<size_t>(index)].isSeparator)
            key.set((*shared)[static_cast<size_t>(index)].value);
    });
    followKeys(combo, show, key);
}

} // namespace vardun
