#include "composer/model/KeyValueItem.h"

#include <algorithm>

namespace vardun {

KeyValueItem::KeyValueItem(QString key, QString value, bool isEnabled)
    : id_(QUuid::createUuid()), isEnabled_(isEnabled), key_(std::move(key)), value_(std::move(value))
{
}

void KeyValueItem::setKey(const QString& key)
{
    if (key_ == key)
        return;
    key_ = key;
    emit keyChanged();
}

void KeyValueItem::setValue(const QString& value)
{
    if (value_ == value)
        return;
    value_ = value;
    emit valueChanged();
}

QString KeyValueItem::description() const
{
    return QStringLiteral("KeyValueItem(key: %1, value: %2, isEnabled: %3)")
        .arg(key_, value_, isEnabled_ ? QStringLiteral("true") : QStringLiteral("false"));
}

bool anyHasContent(const KeyValueItems& items)
{
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return !item->key().isEmpty() || !item->value().isEmpty(); });
}

} // namespace vardun

#include "moc_KeyValueItem.cpp"
