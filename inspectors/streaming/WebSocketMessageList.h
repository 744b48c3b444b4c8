#pragma once

// The messages behind a WebSocket message table: every message the poller
// delivered since the list was last emptied (arrival order), and the ones
// that pass the filter in display order (sorted when a descriptor is set).
// Rows are handles: nothing of a row's text is kept here; the table builds
// it when it draws. Filters and sorts of the whole list read a compact table
// of each message's size, time, number, direction and kind.
// Main thread only.

#include "core/flows/WebSocketMessage.h"
#include "foundation/view_utils/SortComparator.h"
#include "inspectors/streaming/WebSocketFilterParameters.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The columns; the raw value is the column identifier and the sort key.
enum class WebSocketMessageListColumn { data, size, time };
// "Data", "Size", "Time".
QString rawValue(WebSocketMessageListColumn column);
// Exactly one of those three; none for any other text.
std::optional<WebSocketMessageListColumn> webSocketMessageListColumn(const QString& rawValue);

// A sort of the list: a key text, the direction and the column. Whoever
// makes one for a column sets its sort key; one that reaches a list always
// carries it.
struct WebSocketMessageSortDescriptor {
    QString key;
    bool ascending = true;
    std::optional<WebSocketMessageListColumn> sortKey;

    // The prototype of a sortable column: its raw value as key, ascending.
    static WebSocketMessageSortDescriptor forColumn(WebSocketMessageListColumn column);
    // The same column the other way round (the second click on a header).
    WebSocketMessageSortDescriptor reversedSortDescriptor() const;

    friend bool operator==(const WebSocketMessageSortDescriptor&, const WebSocketMessageSortDescriptor&) = default;
};

// Compares two messages by size or time, ties by number; reverse order
// inverts the whole result, tie-break included, so the descending list is
// the exact mirror of the ascending one.
struct WebSocketMessageSortComparator {
    WebSocketMessageListColumn sortKey = WebSocketMessageListColumn::size;
    SortOrder order = SortOrder::forward;

    WebSocketMessageSortComparator() = default;
    WebSocketMessageSortComparator(WebSocketMessageListColumn key, SortOrder sortOrder) : sortKey(key), order(sortOrder)
    {
    }
    // A descriptor without a sort key sorts by size (one never reaches a list).
    explicit WebSocketMessageSortComparator(const WebSocketMessageSortDescriptor& descriptor);

    ComparisonResult compare(const WebSocketMessage& a, const WebSocketMessage& b) const;
    ComparisonResult compare(const std::shared_ptr<const WebSocketMessage>& a,
                             const std::shared_ptr<const WebSocketMessage>& b) const
    {
        return compare(*a, *b);
    }

    friend bool operator==(const WebSocketMessageSortComparator&, const WebSocketMessageSortComparator&) = default;
};

class WebSocketMessageList {
public:
    using MessagePointer = std::shared_ptr<const WebSocketMessage>;

    explicit WebSocketMessageList(std::shared_ptr<WebSocketFilterParameters> filterParameters);

    const std::vector<MessagePointer>& allMessages() const { return allMessages_; }
    // The displayed messages in display order: a copy, for a few.
    std::vector<MessagePointer> displayMessages() const;
    const std::optional<WebSocketMessageSortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
    const std::shared_ptr<WebSocketFilterParameters>& filterParameters() const { return filterParameters_; }

    // The displayed messages as a collection.
    int64_t count() const { return static_cast<int64_t>(order_.size()); }
    const MessagePointer& operator[](int64_t index) const { return allMessages_[order_[static_cast<size_t>(index)]]; }

    // Empties both arrays; the sort and the filter stay.
    void removeAll();

    // Keeps the message and answers its display position, or none when it
    // does not pass the filter.
    std::optional<int64_t> append(MessagePointer message);
    // A whole batch at once; answers whether any passed. Unsorted, the
    // passing ones are appended at the end; sorted, they are merged into
    // place in one pass (one insertion each would move the list once per
    // message).
    bool appendAll(const WebSocketMessages& messages);
    bool matchesFilter(const WebSocketMessage& message);
    // Stores the sort (none: arrival order) and recomputes the display.
    void reload(std::optional<WebSocketMessageSortDescriptor> sortDescriptor);

    // The display position of the very message, if it is displayed.
    std::optional<int64_t> displayIndex(const WebSocketMessage* message) const;

    // What the filter and the sorts read of a message, kept beside it:
    // passes over a million messages read this table in order instead of
    // a million scattered messages.
    struct Keys {
        int64_t size = 0;
        int64_t timeMilliseconds = 0;
        quint64 number = 0;
        WebSocketMessageDirection direction = WebSocketMessageDirection::inbound;
        WebSocketMessageType type = WebSocketMessageType::text;
        bool hasTime = false;
    };

private:
    std::vector<MessagePointer> allMessages_;
    std::vector<Keys> keys_; // parallel to allMessages_
    // The displayed messages as places in allMessages_.
    std::vector<uint32_t> order_;
    std::optional<WebSocketMessageSortDescriptor> sortDescriptor_;
    std::shared_ptr<WebSocketFilterParameters> filterParameters_;
};

} // namespace vardun
