#pragma once

// The model behind the event list of an event-stream response: every event
// the poller delivered, the ones that pass the text filter in the chosen
// order, the filter's parameters with their compiled expression, the
// columns and the ordering. No view of its own; main thread only.
//
// The list holds events by handle (shared pointers to the engine's
// events): a row costs one pointer, and its texts are read when drawn.

#include "core/handles/EngineTextMatcher.h"
#include "core/flows/ServerSentEvent.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/PostPublished.h"
#include "foundation/utils/Publisher.h"
#include "foundation/view_utils/SortComparator.h"
#include "foundation/widgets/TableColumn.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// What changed in the filter.
enum class SSEFilterUpdate { text, matchingOptions };

// One per event list, shared by the list controller, the list and the
// filter bar. The three options start from their settings (read once, never
// written here: the filter bar writes them).
class SSEFilterParameters : public std::enable_shared_from_this<SSEFilterParameters> {
public:
    static std::shared_ptr<SSEFilterParameters> make();
    SSEFilterParameters(const SSEFilterParameters&) = delete;
    SSEFilterParameters& operator=(const SSEFilterParameters&) = delete;

    // What the filter finds; none while the text is empty or does not
    // compile.
    const std::shared_ptr<const EngineTextMatcher>& matcher() const { return matcher_; }

    PostPublished<QString> text;
    PostPublished<bool> matchCase;
    PostPublished<bool> matchWord;
    PostPublished<bool> useRegularExpression;

    // One element per real change of a field (not the initial values, not
    // a value set again), each after the expression was rebuilt for it.
    // Every subscription rebuilds the expression itself; the parameters
    // keep one of their own, so the expression follows the fields also
    // while nobody listens.
    Publisher<SSEFilterUpdate> updatesPublisher() const;
    // What the current fields find (makeStreamFilterMatcher()); none for an
    // empty text or a pattern that does not compile.
    std::shared_ptr<const EngineTextMatcher> makeMatcher() const;

    QString debugDescription() const;

private:
    SSEFilterParameters();

    // Rebuilt by each update subscription, also through a const handle.
    mutable std::shared_ptr<const EngineTextMatcher> matcher_;
    AnyCancellable ownUpdates_;
};

// The columns; the raw value is both the column identifier and the sort key.
enum class SSEListColumn { id, event, data, time };
QString rawValue(SSEListColumn column);
// Exactly "ID", "Event", "Data" or "Time".
std::optional<SSEListColumn> sseListColumnFromRawValue(const QString& raw);

// A table ordering that knows its column. Made from a key and a direction
// it has no column yet: whoever makes one for a column sets `sortKey`. A
// descriptor given to an SSEList carries one.
class SSESortDescriptor : public SortDescriptor {
public:
    SSESortDescriptor() = default;
    SSESortDescriptor(QString key, bool ascending) : SortDescriptor {std::move(key), ascending} {}
    static SSESortDescriptor forColumn(SSEListColumn column, bool ascending);

    std::optional<SSEListColumn> sortKey;

    // The other direction, keeping the column.
    SSESortDescriptor reversedSortDescriptor() const;
    friend bool operator==(const SSESortDescriptor&, const SSESortDescriptor&) = default;
};

using SSEEventHandle = std::shared_ptr<const ServerSentEvent>;

struct SSESortComparator {
    SSEListColumn sortKey = SSEListColumn::id;
    SortOrder order = SortOrder::forward;

    // Requires a descriptor with a sort key.
    static SSESortComparator from(const SSESortDescriptor& descriptor);
    // Ties on the key go by the events' numbers; reverse order inverts the
    // whole answer.
    ComparisonResult compare(const SSEEventHandle& a, const SSEEventHandle& b) const;
    friend bool operator==(const SSESortComparator&, const SSESortComparator&) = default;
};

class SSEList {
public:
    explicit SSEList(std::shared_ptr<SSEFilterParameters> filterParameters);

    std::vector<SSEEventHandle> allEvents;
    std::vector<SSEEventHandle> displayEvents;

    const std::optional<SSESortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
    const std::shared_ptr<SSEFilterParameters>& filterParameters() const { return filterParameters_; }

    std::int64_t count() const { return std::int64_t(displayEvents.size()); }
    const SSEEventHandle& operator[](std::int64_t index) const { return displayEvents[std::size_t(index)]; }
    // Both arrays; the descriptor and the parameters stay.
    void removeAll();

    // Keeps the event; answers where it was shown, none when filtered out.
    std::optional<std::int64_t> append(SSEEventHandle event);
    bool matchesFilter(const ServerSentEvent& event) const;
    void reload(std::optional<SSESortDescriptor> sortDescriptor);

private:
    std::optional<SSESortDescriptor> sortDescriptor_;
    std::shared_ptr<SSEFilterParameters> filterParameters_;
};

} // namespace vardun
