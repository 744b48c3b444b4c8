#pragma once

#include "flow_list/model/FlowListColumn.h"

#include <QString>

#include <optional>

namespace vardun {

// A sort of the flow table by one column in one direction. Never changed
// once made; reversing makes a new one.
class FlowSortDescriptor {
public:
    FlowSortDescriptor(FlowListColumn column, bool ascending) : column_(std::move(column)), ascending_(ascending) {}

    const FlowListColumn& column() const { return column_; }
    bool ascending() const { return ascending_; }
    // The column's raw value: how the table and the controller name it.
    QString key() const { return column_.rawValue(); }
    FlowSortDescriptor reversed() const { return FlowSortDescriptor(column_, !ascending_); }

    // {"ascending":false,"column":"Status Code"}
    QString encodedJson() const;
    // Throws FlowSortDescriptorDecodingError; "Invalid column value" when the
    // column's raw value names no column.
    static FlowSortDescriptor decode(const QString& json);

    bool operator==(const FlowSortDescriptor& other) const
    {
        return column_ == other.column_ && ascending_ == other.ascending_;
    }

private:
    FlowListColumn column_;
    bool ascending_;
};

struct FlowSortDescriptorDecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <>
struct SettingsBridge<FlowSortDescriptor> {
    static std::optional<QVariant> toStored(const FlowSortDescriptor& v) { return QVariant(v.encodedJson()); }
    static std::optional<FlowSortDescriptor> fromStored(const QVariant& v);
};

} // namespace vardun
