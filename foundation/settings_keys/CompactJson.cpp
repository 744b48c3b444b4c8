#include "foundation/settings_keys/CompactJson.h"

#include <QJsonDocument>

namespace vardun {

QString compactJson(const QJsonObject& object)
{
    // QJsonObject keeps its members sorted by key. Outside strings JSON text
    // has no "/", so escaping every one of them touches strings only.
    QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    text.replace(QLatin1Char('/'), QLatin1String("\\/"));
    return text;
}

QString indentedJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace vardun
