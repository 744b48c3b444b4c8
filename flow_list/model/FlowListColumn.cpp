#include "flow_list/model/FlowListColumn.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "flow_list/model/FlowListKeys.h"
#include "foundation/settings_keys/CompactJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace vardun {

namespace {

using Case = FlowListColumn::Case;
using Align = FlowListColumn::HeaderAlignment;

struct BuiltinProperties {
    const char* rawValue;
    const char* title;
    double defaultWidth;
    double minimumWidth;
    double maximumWidth;
    Align alignment;
    FlowListCellKind cellKind;
    bool monospacedDigits;
};

// Indexed by Case; the custom column's row comes last.
constexpr std::array<BuiltinProperties, FlowListColumn::builtinCount + 1> properties {{
    {"Number", "#", 48, 40, 150, Align::right, FlowListCellKind::number, true},
    {"Status Indicator", "", 28, 28, 28, Align::center, FlowListCellKind::statusIndicator, false},
    {"Status Code", "Status", 60, 40, 100, Align::center, FlowListCellKind::text, true},
    {"Method", "Method", 60, 40, 150, Align::natural, FlowListCellKind::text, false},
    {"Scheme", "Scheme", 60, 40, 150, Align::natural, FlowListCellKind::text, false},
    {"Host", "Host", 150, 54, 1000, Align::natural, FlowListCellKind::text, false},
    {"Path & Query", "Path", 400, 200, 5000, Align::natural, FlowListCellKind::styledText, false},
    {"Full URL", "URL", 400, 200, 5000, Align::natural, FlowListCellKind::styledText, false},
    {"Protocol", "Protocol", 60, 44, 200, Align::natural, FlowListCellKind::text, false},
    {"Client HTTP Version", "Client Version", 65, 50, 200, Align::natural, FlowListCellKind::text, false},
    {"Remote HTTP Version", "Version", 65, 50, 200, Align::natural, FlowListCellKind::text, false},
    {"Client Address", "Client Address", 128, 40, 400, Align::natural, FlowListCellKind::text, false},
    {"Client IP", "Client IP", 100, 40, 400, Align::natural, FlowListCellKind::text, false},
    {"Remote Address", "Remote Address", 128, 40, 400, Align::natural, FlowListCellKind::text, false},
    {"Remote IP", "Remote IP", 100, 40, 400, Align::natural, FlowListCellKind::text, false},
    {"Client", "Client", 120, 40, 300, Align::natural, FlowListCellKind::textImage, false},
    {"Location", "Location", 120, 40, 200, Align::natural, FlowListCellKind::textImage, false},
    {"Status", "Status", 70, 40, 200, Align::natural, FlowListCellKind::text, false},
    {"Request Start Time", "Start", 120, 40, 250, Align::right, FlowListCellKind::text, true},
    {"Duration", "Duration", 65, 40, 200, Align::right, FlowListCellKind::text, true},
    {"Total Payload Size", "Size", 72, 40, 200, Align::right, FlowListCellKind::text, true},
    {"Upload Size", "Upload", 72, 40, 200, Align::right, FlowListCellKind::text, true},
    {"Download Size", "Download", 72, 40, 200, Align::right, FlowListCellKind::text, true},
    {"Rules Modified", "Rules Modified", 60, 40, 150, Align::center, FlowListCellKind::text, false},
    {"Notes", "Notes", 100, 40, 1000, Align::natural, FlowListCellKind::text, false},
    {"", "", 100, 40, 1000, Align::natural, FlowListCellKind::text, false}, // custom
}};

const BuiltinProperties& propertiesOf(Case c)
{
    return properties[static_cast<size_t>(c)];
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

} // namespace

QString reuseIdentifier(FlowListCellKind kind)
{
    switch (kind) {
    case FlowListCellKind::number:
        return QStringLiteral("NumberCellView");
    case FlowListCellKind::statusIndicator:
        return QStringLiteral("IconCellView");
    case FlowListCellKind::text:
        return QStringLiteral("TextCellView");
    case FlowListCellKind::styledText:
        return QStringLiteral("StyledTextCellView");
    case FlowListCellKind::textImage:
        return QStringLiteral("ImageTextCellView");
    }
    return {};
}

QString capitalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        if (!isWordCharacter(c)) {
            out.append(c);
            atWordStart = true;
            continue;
        }
        out.append(atWordStart ? c.toUpper() : c.toLower());
        atWordStart = false;
    }
    return out;
}

// MARK: - FlowListCustomColumn

FlowListCustomColumn::FlowListCustomColumn(Collection collection, QString columnKey, QString columnTitle)
    : collection_(collection), columnKey_(std::move(columnKey)), columnTitle_(std::move(columnTitle))
{
}

void FlowListCustomColumn::setCollection(Collection collection)
{
    if (collection_ == collection)
        return;
    collection_ = collection;
    changes_.send(std::monostate {});
}

void FlowListCustomColumn::setColumnKey(const QString& key)
{
    if (columnKey_ == key)
        return;
    columnKey_ = key;
    changes_.send(std::monostate {});
}

void FlowListCustomColumn::setColumnTitle(const QString& title)
{
    if (columnTitle_ == title)
        return;
    columnTitle_ = title;
    changes_.send(std::monostate {});
}

QString FlowListCustomColumn::columnIdentifier() const
{
    return rawValue(collection_) + QStringLiteral(" $$ ") + columnKey_;
}

std::optional<QString> FlowListCustomColumn::headerValue(const Flow& flow) const
{
    if (collection_ == Collection::responseHeaders) {
        if (!flow.response())
            return std::nullopt;
        return flow.response()->firstHeaderValue(columnKey_);
    }
    return flow.request()->firstHeaderValue(columnKey_);
}

bool FlowListCustomColumn::isHeaderNameBlank() const
{
    return columnKey_.trimmed().isEmpty();
}

void FlowListCustomColumn::normalize()
{
    setColumnKey(columnKey_.trimmed());
    setColumnTitle(columnTitle_.trimmed());
    if (columnTitle_.isEmpty())
        setColumnTitle(capitalized(columnKey_));
}

bool FlowListCustomColumn::operator==(const FlowListCustomColumn& other) const
{
    return collection_ == other.collection_ && columnKey_.compare(other.columnKey_, Qt::CaseInsensitive) == 0
           && columnTitle_ == other.columnTitle_;
}

size_t FlowListCustomColumn::hash() const
{
    return qHashMulti(0, rawValue(collection_), columnKey_.toCaseFolded(), columnTitle_);
}

QString FlowListCustomColumn::encodedJson() const
{
    return compactJson(QJsonObject {
        {QStringLiteral("collection"), rawValue(collection_)},
        {QStringLiteral("columnKey"), columnKey_},
        {QStringLiteral("columnTitle"), columnTitle_},
    });
}

std::shared_ptr<FlowListCustomColumn> FlowListCustomColumn::decode(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    const QJsonValue collection = object.value(QStringLiteral("collection"));
    const QJsonValue key = object.value(QStringLiteral("columnKey"));
    const QJsonValue title = object.value(QStringLiteral("columnTitle"));
    if (!collection.isString() || !key.isString() || !title.isString())
        return nullptr;
    const auto c = fromRawValue<Collection>(collection.toString());
    if (!c)
        return nullptr;
    return std::make_shared<FlowListCustomColumn>(*c, key.toString(), title.toString());
}

// MARK: - FlowListColumn

FlowListColumn::FlowListColumn(Case c) : case_(c)
{
    Q_ASSERT(c != Case::custom);
}

FlowListColumn FlowListColumn::custom(std::shared_ptr<FlowListCustomColumn> column)
{
    Q_ASSERT(column);
    FlowListColumn result(Case::number);
    result.case_ = Case::custom;
    result.custom_ = std::move(column);
    return result;
}

QString FlowListColumn::rawValue() const
{
    if (case_ == Case::custom)
        return custom_->columnIdentifier();
    return QString::fromUtf8(propertiesOf(case_).rawValue);
}

std::optional<FlowListColumn> FlowListColumn::fromRawValue(const QString& rawValue)
{
    for (const auto& entry : menuLayout()) {
        if (entry && entry->rawValue() == rawValue)
            return *entry;
    }
    for (auto& column : FlowListKeys::flowListCustomColumns().get()) {
        if (column->columnIdentifier() == rawValue)
            return custom(std::move(column));
    }
    return std::nullopt;
}

QString FlowListColumn::title() const
{
    if (case_ == Case::custom)
        return custom_->columnTitle();
    return QString::fromUtf8(propertiesOf(case_).title);
}

FlowListCellKind FlowListColumn::cellKind() const
{
    return propertiesOf(case_).cellKind;
}
double FlowListColumn::defaultWidth() const
{
    return propertiesOf(case_).defaultWidth;
}
double FlowListColumn::minimumWidth() const
{
    return propertiesOf(case_).minimumWidth;
}
double FlowListColumn::maximumWidth() const
{
    return propertiesOf(case_).maximumWidth;
}
FlowListColumn::HeaderAlignment FlowListColumn::headerAlignment() const
{
    return propertiesOf(case_).alignment;
}
bool FlowListColumn::usesMonospacedDigits() const
{
    return propertiesOf(case_).monospacedDigits;
}

const std::vector<std::optional<FlowListColumn>>& FlowListColumn::menuLayout()
{
    static const std::vector<std::optional<FlowListColumn>> layout {
        Case::number,
        Case::icon,
        Case::statusCode,
        Case::method,
        Case::scheme,
        Case::host,
        Case::path,
        Case::url,
        Case::protocol,
        Case::clientHTTPVersion,
        Case::remoteHTTPVersion,
        std::nullopt,
        Case::client,
        Case::clientAddress,
        Case::clientIP,
        Case::remoteAddress,
        Case::remoteIP,
        Case::location,
        std::nullopt,
        Case::status,
        Case::requestStart,
        Case::duration,
        Case::totalSize,
        Case::uploadSize,
        Case::downloadSize,
        std::nullopt,
        Case::rulesModified,
        Case::notes,
    };
    return layout;
}

const std::vector<FlowListColumn>& FlowListColumn::defaultColumns()
{
    static const std::vector<FlowListColumn> columns {Case::number,    Case::icon,     Case::host,  Case::path,
                                                      Case::totalSize, Case::duration, Case::client};
    return columns;
}

bool FlowListColumn::operator==(const FlowListColumn& other) const
{
    if (case_ != Case::custom && other.case_ != Case::custom)
        return case_ == other.case_;
    return rawValue() == other.rawValue();
}

size_t FlowListColumn::hash() const
{
    return qHash(rawValue());
}

// MARK: - FlowListColumnInfo

QString FlowListColumnInfo::encodedJson() const
{
    return compactJson(QJsonObject {{QStringLiteral("width"), width}});
}

std::optional<FlowListColumnInfo> FlowListColumnInfo::decode(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue width = document.object().value(QStringLiteral("width"));
    if (!width.isDouble())
        return std::nullopt;
    return FlowListColumnInfo {width.toDouble()};
}

// MARK: - Stored forms

std::optional<FlowListColumn> SettingsBridge<FlowListColumn>::fromStored(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return FlowListColumn::fromRawValue(v.toString());
}

std::optional<QVariant> SettingsBridge<std::shared_ptr<FlowListCustomColumn>>::toStored(
    const std::shared_ptr<FlowListCustomColumn>& v)
{
    if (!v)
        return std::nullopt;
    return QVariant(v->encodedJson());
}

std::optional<std::shared_ptr<FlowListCustomColumn>> SettingsBridge<std::shared_ptr<FlowListCustomColumn>>::fromStored(
    const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    auto column = FlowListCustomColumn::decode(v.toString());
    if (!column)
        return std::nullopt;
    return column;
}

std::optional<QVariant> SettingsBridge<std::map<QString, FlowListColumnInfo>>::toStored(
    const std::map<QString, FlowListColumnInfo>& v)
{
    QVariantMap map;
    for (const auto& [key, info] : v)
        map.insert(key, info.encodedJson());
    return QVariant(map);
}

std::optional<std::map<QString, FlowListColumnInfo>> SettingsBridge<std::map<QString, FlowListColumnInfo>>::fromStored(
    const QVariant& v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    std::map<QString, FlowListColumnInfo> out;
    const QVariantMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry that does not read back is left out, not the whole map.
        if (it.value().typeId() != QMetaType::QString)
            continue;
        if (auto info = FlowListColumnInfo::decode(it.value().toString()))
            out.emplace(it.key(), *info);
    }
    return out;
}

} // namespace vardun
