#pragma once

// The messages behind a WebSocket message table: every message the poller
// delivered since the list was last emptied (arrival order), and the ones
// that pass the filter in display order (sorted when a descriptor is set).
// The list keeps the poller's batches as they came (the engine's views,
// read in place) beside a compact table of each message's size, time,
// direction and kind that filters and sorts read; a text filter reads the
// payloads in the batches. A WebSocketMessage is made only when asked for
// one (a row drawn, the selection), and the last few made are kept.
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

    // Every message held, shown or not.
    int64_t totalCount() const { return static_cast<int64_t>(keys_.size()); }
    // The displayed messages in display order, each made: for a few.
    std::vector<MessagePointer> displayMessages() const;
    const std::optional<WebSocketMessageSortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
    const std::shared_ptr<WebSocketFilterParameters>& filterParameters() const { return filterParameters_; }

    // The displayed messages as a collection.
    int64_t count() const { return static_cast<int64_t>(order_.size()); }
    // The message of a displayed row, made on first request (null past the
    // end).
    MessagePointer message(int64_t row) const;
    // What the size and time of a displayed row are, without a message.
    int64_t size(int64_t row) const { return keys_[order_[static_cast<size_t>(row)]].size; }
    std::optional<qint64> timeMilliseconds(int64_t row) const;

    // Empties both arrays and lets go of the batches; the sort and the
    // filter stay.
    void removeAll();

    // Keeps a whole batch; answers whether any passed. Unsorted, the
    // passing ones are appended at the end; sorted, they are merged into
    // place in one pass (one insertion each would move the list once per
    // message).
    bool appendAll(const WebSocketMessageBatch& batch);
    // The same, each passing message placed in turn: answers the display
    // position each got when it was placed (the later ones may move it).
    std::vector<int64_t> appendEach(const WebSocketMessageBatch& batch);
    // Stores the sort (none: arrival order) and recomputes the display.
    void reload(std::optional<WebSocketMessageSortDescriptor> sortDescriptor);

    // The display position of the message of this number, if it is
    // displayed.
    std::optional<int64_t> displayIndex(quint64 number) const;

    // What the filter and the sorts read of a message, kept beside it:
    // passes over a million messages read this table in order. Ties in a
    // sort go by the place in the list, which is the order of the numbers.
    // 24 bytes: the kinds in a byte each.
    struct Keys {
        int64_t size = 0;
        int64_t timeMilliseconds = 0;
        uint8_t directionValue = 0;
        uint8_t typeValue = 0;
        bool hasTime = false;

        WebSocketMessageDirection direction() const { return static_cast<WebSocketMessageDirection>(directionValue); }
        WebSocketMessageType type() const { return static_cast<WebSocketMessageType>(typeValue); }
    };

private:
    // A batch as it came, and the place of its first message in the list.
    struct Slice {
        WebSocketMessageBatch batch;
        uint32_t first = 0;
    };
    // The slice that holds the message at `index`.
    const Slice& sliceOf(uint32_t index) const;
    // Keeps the batch and its keys; answers the place of its first message.
    uint32_t keep(const WebSocketMessageBatch& batch);

    std::vector<Slice> slices_;
    std::vector<Keys> keys_; // one per message, in arrival order
    // The displayed messages as places in keys_.
    std::vector<uint32_t> order_;
    std::optional<WebSocketMessageSortDescriptor> sortDescriptor_;
    std::shared_ptr<WebSocketFilterParameters> filterParameters_;
    // The messages made last, by place (a few pages of rows).
    struct Made {
        uint32_t index = 0;
        MessagePointer message;
    };
    mutable std::vector<Made> made_;
};

} // namespace vardun
