#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace vardun {

// One row of query parameters, headers or form fields. Rows are shared by
// reference: a form body and the editor showing it may hold the same rows.
// Main thread only.
class KeyValueItem : public QObject {
    Q_OBJECT

public:
    // An enabled row with a new id: how captured and imported data arrive.
    KeyValueItem(QString key, QString value, bool isEnabled = true);
    // The editors' fresh row: empty and disabled.
    KeyValueItem() : KeyValueItem(QString(), QString(), false) {}

    static std::shared_ptr<KeyValueItem> make(QString key, QString value, bool isEnabled = true)
    {
        return std::make_shared<KeyValueItem>(std::move(key), std::move(value), isEnabled);
    }

    const QUuid& id() const { return id_; }
    bool isEnabled() const { return isEnabled_; }
    // Switching a row on or off redraws nothing, so it tells no one.
    void setEnabled(bool enabled) { isEnabled_ = enabled; }
    const QString& key() const { return key_; }
    void setKey(const QString& key);
    const QString& value() const { return value_; }
    void setValue(const QString& value);

    // Disabled, with neither key nor value: the row the editors keep last.
    bool isBlank() const { return !isEnabled_ && key_.isEmpty() && value_.isEmpty(); }
    // A row with the same key, value and switch but an id of its own.
    std::shared_ptr<KeyValueItem> copy() const { return make(key_, value_, isEnabled_); }
    QString description() const;

signals:
    void keyChanged();
    void valueChanged();

private:
    QUuid id_;
    bool isEnabled_;
    QString key_;
    QString value_;
};

using KeyValueItems = std::vector<std::shared_ptr<KeyValueItem>>;

// Whether any row holds a key or a value, switched on or not.
bool anyHasContent(const KeyValueItems& items);

} // namespace vardun
