#include "foundation/settings_keys/AccessControlEntry.h"

#include "foundation/settings_keys/CompactJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vardun {

QString AccessControlEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("network"), network);
    o.insert(QStringLiteral("accessDecision"), rawValue(accessDecision));
    return compactJson(o);
}

std::optional<AccessControlEntry> AccessControlEntry::fromJson(const QString& json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue network = o.value(QStringLiteral("network"));
    const QJsonValue decision = o.value(QStringLiteral("accessDecision"));
    if (!network.isString() || !decision.isString())
        return std::nullopt;
    auto d = fromRawValue<AccessDecision>(decision.toString());
    if (!d)
        return std::nullopt;
    return AccessControlEntry {network.toString(), *d};
}

} // namespace vardun
