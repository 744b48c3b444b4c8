#pragma once

// What each column of the flow table shows for a flow: plain or styled text
// and, in the status-indicator column, an image and its tint. Toolkit-free:
// images are asset names and colours are named, the painters map them.

#include "core/text/StyledText.h"
#include "core/desktop/SystemColor.h"
#include "flow_list/model/FlowListColumn.h"
#include "foundation/utils/FormattedDuration.h"

#include <QString>

#include <optional>
#include <variant>

namespace vardun {

class Flow;

// No value leaves the cell empty.
using FlowListCellValue = std::variant<std::monostate, QString, StyledText, FormattedDuration>;

// A tint: a system colour, or a colour named in the application's assets.
using FlowListTint = std::variant<SystemColor, QString>;

FlowListCellValue cellValue(const Flow& flow, const FlowListColumn& column, const FontOptions& fontOptions);
// "FlowIconCircle", "FlowIconLocked", ...
QString statusIndicatorImage(const Flow& flow);
// None for every column but the status indicator.
std::optional<FlowListTint> statusIndicatorTintColor(const Flow& flow, const FlowListColumn& column);

// Whether the flow's value in that column can no longer change: the flow is
// complete, and for a tunnel's status its bodies too (only then is its error
// read); a location once the lookup found one (the GeoIP database may load
// later); notes never (the user edits them).
bool isColumnValueSettled(const Flow& flow, FlowListColumn::Case column);

} // namespace vardun
