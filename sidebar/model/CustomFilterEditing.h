#pragma once

// Storing what the custom filter editor hands back: a new filter or a copy
// goes after the filter the command started from (or at the end), an
// edited one replaces the filter of its id. It is stored before the editor
// closes and without the window that opened the editor, so that a filter
// saved after its session window closed is kept too.

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vardun {

class CustomFilterManager;
class FilterRule;

// How the editor was opened; the values are the menu items' tags.
enum class CustomFilterEditMode { create = 0, edit = 1, duplicate = 2 };

struct CustomFilterStoreResult {
    bool stored = false;
    // Why it was not stored, or a notice about how it was.
    QString message;
};

// Stores a copy of `edited` (the editor keeps its own). Edit: replaces the
// filter with its id; when that filter was deleted meanwhile, it is added
// at the end as a new filter (a new id) with a notice. Create and
// duplicate: inserted after `anchor` when the store holds it, else at the
// end. A failed write leaves the store's list as it was.
CustomFilterStoreResult storeEditedCustomFilter(CustomFilterManager& store, const FilterRule& edited,
                                                CustomFilterEditMode mode, const std::optional<QUuid>& anchor);

} // namespace vardun
