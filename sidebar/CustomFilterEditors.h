#pragma once

// Opens the custom filter editor for a new filter, a filter or a copy of
// one, at most one editor per filter id across every window: a second
// request for an id brings its editor forward. The editor stores its
// filter through the store before it closes (CustomFilterEditing.h); the
// registry entry goes when it closes. Main thread only.

#include "filter_editor/FilterEditorWindow.h"
#include "sidebar/model/CustomFilterEditing.h"
#include "ui_common/WindowServices.h"

#include <QUuid>

#include <functional>
#include <memory>

namespace vardun {

class CustomFilterManager;
class FilterRule;

class CustomFilterEditors {
public:
    // `rule`: the anchor for create, the filter to edit, the filter to copy;
    // null for create with no anchor. `store` outlives the editor (the
    // application's store does). A new editor tells `services` when it has
    // closed (once its closing is over). Returns the editor shown; null when
    // there is nothing to edit or copy.
    static FilterEditorWindow* open(CustomFilterManager& store, CustomFilterEditMode mode,
                                    const std::shared_ptr<FilterRule>& rule, FilterEditorOptions options,
                                    const WindowServices& services);
    // The open editor of a filter id, if any.
    static FilterEditorWindow* editorFor(const QUuid& id);
    static size_t openCount();
    // Closes every open editor in turn as the user's close would, each
    // asking about its unsaved changes; answers false as soon as one stays
    // open, true once none is left. Answers after the caller returned.
    static void closeAll(std::function<void(bool allClosed)> reply);
};

} // namespace vardun
