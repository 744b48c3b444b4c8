#pragma once

// The session filter of the quick filters: a snapshot of them.

#include "sessions/SessionFiltering.h"
#include "core/flows/ResourceType.h"
#include "filtering/QuickFilters.h"

#include <optional>
#include <set>

namespace vardun {

class Message;

class QuickFiltersMatcher final : public SessionFiltering {
public:
    // Copies the values; later edits of `filters` do not reach it.
    explicit QuickFiltersMatcher(const QuickFilters& filters);

    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    // A snapshot, reading only the flow.
    bool evaluatesConcurrently() const override { return true; }

    // Whether a message falls into a class: by its detected resource type,
    // else by its effective one where that is known and differs.
    static bool fallsInto(const Message& message, const std::set<QuickFilterRequestContent>& classes);
    static bool fallsInto(const Message& message, const std::set<QuickFilterResponseContent>& classes);

private:
    SessionFilterEvaluation evaluateHTTP(const Flow& flow) const;

    QuickFilterCategory activeCategory_;
    std::set<QuickFilterRequestContent> requestContents_;
    std::set<QuickFilterResponseContent> responseContents_;
    bool responseContentsNegated_;
    std::set<QuickFilterMethod> methods_;
    bool methodsNegated_;
    std::set<QuickFilterStatusRange> statuses_;
    bool statusesNegated_;
    std::set<QuickFilterRequestExclusion> requestExclusions_;
};

} // namespace vardun
