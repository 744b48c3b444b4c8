#include "flow_list/model/FlowListCellContents.h"

#include "core/Flow.h"

namespace vardun {

// XXX: stand-in until the cell contents are built: the number and the method.
FlowListCellValue cellValue(const Flow& flow, const FlowListColumn& column, const FontOptions&)
{
    switch (column.caseValue()) {
    case FlowListColumn::Case::number:
        return QString::number(flow.number());
    case FlowListColumn::Case::method:
        return flow.request()->method();
    default:
        return std::monostate {};
    }
}

QString statusIndicatorImage(const Flow&) { return QStringLiteral("FlowIconCircle"); }

std::optional<FlowListTint> statusIndicatorTintColor(const Flow&, const FlowListColumn& column)
{
    if (column.caseValue() != FlowListColumn::Case::icon)
        return std::nullopt;
    return SystemColor::gray;
}

} // namespace vardun
