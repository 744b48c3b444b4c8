#pragma once

// Reordering by dragging: custom filters among the library's rows, and the
// pinned rows of Applications, Clients and Hosts within their category.
// Nothing else is dragged and nothing moves between groups. A drop edits no
// row: it answers the new order (SidebarReorder), which the window writes
// to the custom filter store or to a pinned list; the rows follow those.
//
// The drop side works from the rows this sidebar began dragging, never from
// the dragged data, so a drag from another window's sidebar is refused.

#include "foundation/utils/OrderedSet.h"
#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace vardun {

class FilterRule;
class SidebarLibrary;
class SidebarOutlineModel;

// A new order to store, of one kind.
struct SidebarReorder {
    enum class Kind { customFilters, applications, clients, rootHosts };

    Kind kind = Kind::customFilters;
    std::vector<std::shared_ptr<FilterRule>> filters; // customFilters
    OrderedSet<Application> applications;             // applications
    QStringList texts;                                // clients, rootHosts
};

// Where a drop lands: under `parent` (invalid: the top level) before the
// child `childIndex`, or onto `parent` itself with -1.
struct SidebarDropTarget {
    QModelIndex parent;
    int childIndex = -1;

    bool operator==(const SidebarDropTarget&) const = default;
};

class SidebarDragCoordinator {
public:
    // Whether the pointer lies in the upper half of a row.
    using UpperHalf = std::function<bool(const QModelIndex& row)>;

    SidebarDragCoordinator(const SidebarOutlineModel& model, const SidebarLibrary& library,
                           SidebarCategories categories, SidebarPinsSource pins);

    // "<application id>.SessionSidebarItem".
    static QString mimeType();

    static bool isDraggable(const SidebarItem& item, const SidebarPins& pins);
    // The dragged data for the draggable ones of `rows`; null when none is.
    QMimeData* mimeData(const QModelIndexList& rows) const;

    // Remembers the dragged rows when they share one category, or are all
    // of the library; otherwise the drag goes on and every drop is refused.
    void beginDragging(const QModelIndexList& rows);
    void endDragging() { draggingItems_.reset(); }
    bool isDragging() const { return draggingItems_ && !draggingItems_->empty(); }
    const std::optional<std::vector<std::shared_ptr<SidebarItem>>>& draggingItems() const { return draggingItems_; }

    // The target a proposed drop becomes (maybe moved next to the row it was
    // dropped on), or nothing when it is refused.
    std::optional<SidebarDropTarget> validateDrop(const SidebarDropTarget& proposed, const UpperHalf& upperHalf) const;
    // The new order for a validated target; nothing when it would not
    // change (or the target does not fit the dragged rows).
    std::optional<SidebarReorder> acceptDrop(const SidebarDropTarget& target) const;

    // The position among all of the category's rows, hidden ones included,
    // of the visible child at `childIndex`; the position after the last
    // visible one for the end (so hidden rows behind it stay behind).
    static std::optional<size_t> itemIndex(int visibleChildIndex, const SidebarCategory& category);

private:
    std::optional<SidebarDropTarget> validateCustomFilterDrop(const SidebarDropTarget& proposed,
                                                              const UpperHalf& upperHalf) const;
    std::optional<SidebarDropTarget> validateApplicationDrop(const SidebarDropTarget& proposed,
                                                             const UpperHalf& upperHalf) const;
    std::optional<SidebarDropTarget> validateClientDrop(const SidebarDropTarget& proposed,
                                                        const UpperHalf& upperHalf) const;
    std::optional<SidebarDropTarget> validateRootHostDrop(const SidebarDropTarget& proposed,
                                                          const UpperHalf& upperHalf) const;
    std::optional<SidebarReorder> reorder(const SidebarItemMap& container, size_t destination,
                                          SidebarItemEntry::Kind kind) const;

    // The highest item above `index` (not `index` itself), none when the
    // row sits directly in a category or at the top level.
    QModelIndex topLevelItem(const QModelIndex& index) const;
    QModelIndex categoryIndex(const SidebarCategory& category) const;
    bool isCategory(const QModelIndex& index, const SidebarCategory& category) const;

    const SidebarOutlineModel& model_;
    const SidebarLibrary& library_;
    SidebarCategories categories_;
    SidebarPinsSource pins_;
    std::optional<std::vector<std::shared_ptr<SidebarItem>>> draggingItems_;
};

} // namespace vardun
