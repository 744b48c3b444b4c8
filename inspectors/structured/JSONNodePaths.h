#pragma once

// What the JSON tab's parts share about a node: its chain from the root,
// the JSONPath that addresses it, the text a search for it looks for, and
// the colours of keys and values by type.

#include "core/flows/JSONNode.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The node's ancestors and the node, root first.
std::vector<std::shared_ptr<JSONNode>> pathNodes(const std::shared_ptr<JSONNode>& node);

// "$.items[2].name"; when any member on the path is not a plain identifier,
// every member is written ["key"], its quotes, backslashes and control
// characters escaped, so the path selects the same node again.
QString jsonPath(const std::shared_ptr<JSONNode>& node);

// None for the root of an object or array; a container's key; a scalar's
// key, ": " and its value (a string without its quotes, cut to 64
// characters).
std::optional<QString> selectionSearchText(const std::shared_ptr<JSONNode>& node);

// The value type's icon: the application's image "StructuredNull",
// "StructuredBoolean", ... when there is one, else a badge drawn here (a
// letter or brackets on a tile of the type's colour). Made once per type
// and appearance.
QIcon structuredIcon(JSONValueType type, const QPalette& palette);

QColor structuredValueColor(JSONValueType type, const QPalette& palette);
QColor structuredKeyColor(const QPalette& palette);

} // namespace vardun
