#pragma once

#include <QString>

namespace vardun {

// One name-value pair: a header, a query pair or a form field. A plain
// value, never changed after creation.
class KeyValue {
public:
    KeyValue() = default;
    KeyValue(QString key, QString value) : key_(std::move(key)), value_(std::move(value)) {}

    const QString& key() const { return key_; }
    const QString& value() const { return value_; }
    // "key: value".
    QString description() const { return key_ + QStringLiteral(": ") + value_; }

    friend bool operator==(const KeyValue&, const KeyValue&) = default;

private:
    QString key_;
    QString value_;
};

} // namespace vardun
