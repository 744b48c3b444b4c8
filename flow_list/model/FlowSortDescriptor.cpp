#include "flow_list/model/FlowSortDescriptor.h"

#include "foundation/settings_keys/CompactJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vardun {

QString FlowSortDescriptor::encodedJson() const
{
    return compactJson(QJsonObject {
        {QStringLiteral("column"), column_.rawValue()},
        {QStringLiteral("ascending"), ascending_},
    });
}

FlowSortDescriptor FlowSortDescriptor::decode(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (!document.isObject())
        throw FlowSortDescriptorDecodingError("The data couldn’t be read because it isn’t in the correct format.");
    const QJsonObject object = document.object();
    const QJsonValue column = object.value(QStringLiteral("column"));
    if (!column.isString())
        throw FlowSortDescriptorDecodingError("No string value for the key \"column\".");
    auto resolved = FlowListColumn::fromRawValue(column.toString());
    if (!resolved)
        throw FlowSortDescriptorDecodingError("Invalid column value");
    const QJsonValue ascending = object.value(QStringLiteral("ascending"));
    if (!ascending.isBool())
        throw FlowSortDescriptorDecodingError("No boolean value for the key \"ascending\".");
    return FlowSortDescriptor(std::move(*resolved), ascending.toBool());
}

std::optional<FlowSortDescriptor> SettingsBridge<FlowSortDescriptor>::fromStored(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    try {
        return FlowSortDescriptor::decode(v.toString());
    } catch (const FlowSortDescriptorDecodingError&) {
        // A stored sort that no longer reads back means arrival order.
        return std::nullopt;
    }
}

} // namespace vardun
