#include "sidebar/model/CustomFilterEditing.h"

#include "filtering/FilterRule.h"
#include "foundation/alerts/ErrorDescription.h"
#include "sidebar/model/CustomFilterManager.h"

#include <algorithm>

namespace vardun {

namespace {

std::optional<size_t> storeIndexOf(const CustomFilterManager::FilterList& list, const QUuid& id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& rule) { return rule->id() == id; });
    if (found == list.end())
        return std::nullopt;
    return static_cast<size_t>(found - list.begin());
}

CustomFilterStoreResult storeFailure(const std::exception_ptr& error)
{
    return {false, QStringLiteral("Failed to save custom filter: ") + errorDescription(error)};
}

} // namespace

CustomFilterStoreResult storeEditedCustomFilter(CustomFilterManager& store, const FilterRule& edited,
                                                CustomFilterEditMode mode, const std::optional<QUuid>& anchor)
{
    std::shared_ptr<FilterRule> copy = edited.clone();
    copy->setID(edited.id());
    const auto former = store.filters();
    try {
        if (mode == CustomFilterEditMode::edit) {
            if (const auto at = storeIndexOf(former, edited.id())) {
                auto list = former;
                list[*at] = copy;
                store.filtersSubject().send(list);
                try {
                    store.save();
                } catch (...) {
                    store.filtersSubject().send(former);
                    throw;
                }
                return {true, {}};
            }
            // Deleted elsewhere while it was edited: keep the work.
            copy->setID(QUuid::createUuid());
            store.insert(copy, former.size());
            return {true, QStringLiteral("The filter \u201c%1\u201d was deleted while you edited it, so it was "
                                         "added again as a new filter.")
                              .arg(copy->name())};
        }
        const std::optional<size_t> at = anchor ? storeIndexOf(former, *anchor) : std::nullopt;
        store.insert(copy, at ? *at + 1 : former.size());
        return {true, {}};
    } catch (...) {
        return storeFailure(std::current_exception());
    }
}

} // namespace vardun
