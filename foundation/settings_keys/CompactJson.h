#pragma once

#include <QJsonObject>
#include <QString>

namespace vardun {

// The stored form of records in the settings: UTF-8 JSON with members sorted
// by name, no whitespace, and "/" written as "\/" inside strings. Stored
// records are compared as text, so the form must not drift.
QString compactJson(const QJsonObject& object);

// The same record as indented JSON, "/" left as it is (debug output).
QString indentedJson(const QJsonObject& object);

} // namespace vardun
