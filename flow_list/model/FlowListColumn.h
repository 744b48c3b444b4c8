#pragma once

// The columns of the flow table: the 25 built-in ones and the user's header
// columns, with everything that belongs to a column rather than to a row,
// and their stored forms in the preferences.

#include "foundation/settings_keys/RawValueEnum.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Subject.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

class Flow;

// One kind of cell per kind of content; each has its cell painter.
enum class FlowListCellKind { number, statusIndicator, text, styledText, textImage };

// The reuse identifier of the kind's cells ("NumberCellView", ...).
QString reuseIdentifier(FlowListCellKind kind);

// A user-defined column that shows one request or response header. Its
// three properties are observable: a change (not a write of the same value)
// is sent on changes().
class FlowListCustomColumn {
public:
    enum class Collection { requestHeaders, responseHeaders };

    FlowListCustomColumn() = default;
    FlowListCustomColumn(Collection collection, QString columnKey, QString columnTitle);

    Collection collection() const { return collection_; }
    const QString& columnKey() const { return columnKey_; }
    const QString& columnTitle() const { return columnTitle_; }
    void setCollection(Collection collection);
    void setColumnKey(const QString& key);
    void setColumnTitle(const QString& title);
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    // "Request Headers $$ <key>" or "Response Headers $$ <key>", the key
    // as it is: the column's raw value and the key of its saved width.
    QString columnIdentifier() const;
    // The column's value for a flow: the first header of that name (names
    // compared without regard to ASCII case); none without a response for a
    // response-header column.
    std::optional<QString> headerValue(const Flow& flow) const;
    bool isHeaderNameBlank() const;
    // Trims key and title; an empty title becomes the capitalised key.
    void normalize();

    // Same collection, keys equal ignoring case, identical titles.
    bool operator==(const FlowListCustomColumn& other) const;
    size_t hash() const;

    // {"collection":...,"columnKey":...,"columnTitle":...} with sorted keys.
    QString encodedJson() const;
    // None when a key is missing, mistyped or names no collection.
    static std::shared_ptr<FlowListCustomColumn> decode(const QString& json);

private:
    Collection collection_ = Collection::requestHeaders;
    QString columnKey_;
    QString columnTitle_;
    PassthroughSubject<std::monostate> changes_;
};

template <>
struct RawValues<FlowListCustomColumn::Collection> {
    static constexpr std::array<std::pair<FlowListCustomColumn::Collection, const char*>, 2> cases {{
        {FlowListCustomColumn::Collection::requestHeaders, "Request Headers"},
        {FlowListCustomColumn::Collection::responseHeaders, "Response Headers"},
    }};
};

// The first letter of each word upper case, the others lower case; words
// are runs of letters and digits.
QString capitalized(const QString& text);

// A column of the flow table. Built-in columns are plain values; a custom
// column shares its FlowListCustomColumn. Equal when the raw values are.
class FlowListColumn {
public:
    // The built-in columns in declaration order (the index of every table
    // of column properties), then `custom`.
    enum class Case {
        number,
        icon,
        statusCode,
        method,
        scheme,
        host,
        path,
        url,
        protocol,
        clientHTTPVersion,
        remoteHTTPVersion,
        clientAddress,
        clientIP,
        remoteAddress,
        remoteIP,
        client,
        location,
        status,
        requestStart,
        duration,
        totalSize,
        uploadSize,
        downloadSize,
        rulesModified,
        notes,
        custom
    };
    static constexpr int builtinCount = 25;

    enum class HeaderAlignment { natural, center, right };

    // A built-in column (`custom` is not one: use custom()).
    FlowListColumn(Case c);
    static FlowListColumn custom(std::shared_ptr<FlowListCustomColumn> column);

    Case caseValue() const { return case_; }
    bool isCustom() const { return case_ == Case::custom; }
    // Null for a built-in column.
    const std::shared_ptr<FlowListCustomColumn>& customColumn() const { return custom_; }

    QString rawValue() const;
    // Built-in columns by raw value (in menu order), then the stored custom
    // columns by identifier; exact comparisons.
    static std::optional<FlowListColumn> fromRawValue(const QString& rawValue);
    QString title() const;
    FlowListCellKind cellKind() const;
    double defaultWidth() const;
    double minimumWidth() const;
    double maximumWidth() const;
    HeaderAlignment headerAlignment() const;
    // Digits of equal width in its cells.
    bool usesMonospacedDigits() const;
    // Every column but the status indicator sorts and is user-resizable.
    bool isSortable() const { return case_ != Case::icon; }
    bool isResizable() const { return case_ != Case::icon; }

    // The columns menu: built-in columns with separators (nullopt).
    static const std::vector<std::optional<FlowListColumn>>& menuLayout();
    static const std::vector<FlowListColumn>& defaultColumns();

    bool operator==(const FlowListColumn& other) const;
    size_t hash() const;

private:
    Case case_;
    std::shared_ptr<FlowListCustomColumn> custom_;
};

struct FlowListColumnHash {
    size_t operator()(const FlowListColumn& column) const { return column.hash(); }
};

// The width of a column as last saved.
struct FlowListColumnInfo {
    double width = 0;

    // {"width":150}
    QString encodedJson() const;
    static std::optional<FlowListColumnInfo> decode(const QString& json);
    bool operator==(const FlowListColumnInfo&) const = default;
};

template <>
struct SettingsBridge<FlowListColumn> {
    static std::optional<QVariant> toStored(const FlowListColumn& v) { return QVariant(v.rawValue()); }
    static std::optional<FlowListColumn> fromStored(const QVariant& v);
};

template <>
struct SettingsBridge<std::shared_ptr<FlowListCustomColumn>> {
    static std::optional<QVariant> toStored(const std::shared_ptr<FlowListCustomColumn>& v);
    static std::optional<std::shared_ptr<FlowListCustomColumn>> fromStored(const QVariant& v);
};

// A dictionary keyed by column raw values, each value its own JSON text.
template <>
struct SettingsBridge<std::map<QString, FlowListColumnInfo>> {
    static std::optional<QVariant> toStored(const std::map<QString, FlowListColumnInfo>& v);
    static std::optional<std::map<QString, FlowListColumnInfo>> fromStored(const QVariant& v);
};

} // namespace vardun

template <>
struct std::hash<vardun::FlowListColumn> {
    size_t operator()(const vardun::FlowListColumn& column) const { return column.hash(); }
};
