#include "inspectors/streaming/WebSocketMessageList.h"

#include "foundation/view_utils/BuiltinExtensions.h"

#include <QByteArray>

#include <algorithm>
#include <iterator>

namespace vardun {

QString rawValue(WebSocketMessageListColumn column)
{
    switch (column) {
    case WebSocketMessageListColumn::data:
        return QStringLiteral("Data");
    case WebSocketMessageListColumn::size:
        return QStringLiteral("Size");
    case WebSocketMessageListColumn::time:
        return QStringLiteral("Time");
    }
    return {};
}

std::optional<WebSocketMessageListColumn> webSocketMessageListColumn(const QString& raw)
{
    for (auto column : {WebSocketMessageListColumn::data, WebSocketMessageListColumn::size,
                        WebSocketMessageListColumn::time}) {
        if (raw == rawValue(column))
            return column;
    }
    return std::nullopt;
}

WebSocketMessageSortDescriptor WebSocketMessageSortDescriptor::forColumn(WebSocketMessageListColumn column)
{
    return {rawValue(column), true, column};
}

WebSocketMessageSortDescriptor WebSocketMessageSortDescriptor::reversedSortDescriptor() const
{
    return {sortKey ? rawValue(*sortKey) : key, !ascending, sortKey};
}

WebSocketMessageSortComparator::WebSocketMessageSortComparator(const WebSocketMessageSortDescriptor& descriptor)
    : sortKey(descriptor.sortKey.value_or(WebSocketMessageListColumn::size))
    , order(descriptor.ascending ? SortOrder::forward : SortOrder::reverse)
{
}

namespace {

template <class T>
ComparisonResult compareValues(const T& a, const T& b)
{
    if (a < b)
        return ComparisonResult::ascending;
    if (b < a)
        return ComparisonResult::descending;
    return ComparisonResult::equal;
}

ComparisonResult inverted(ComparisonResult result)
{
    switch (result) {
    case ComparisonResult::ascending:
        return ComparisonResult::descending;
    case ComparisonResult::descending:
        return ComparisonResult::ascending;
    case ComparisonResult::equal:
        break;
    }
    return ComparisonResult::equal;
}

} // namespace

ComparisonResult WebSocketMessageSortComparator::compare(const WebSocketMessage& a, const WebSocketMessage& b) const
{
    ComparisonResult result = ComparisonResult::equal;
    switch (sortKey) {
    case WebSocketMessageListColumn::size:
        result = compareValues(a.data().size(), b.data().size());
        break;
    case WebSocketMessageListColumn::time:
        if (a.time() && b.time())
            result = compareValues(a.time()->toMSecsSinceEpoch(), b.time()->toMSecsSinceEpoch());
        else if (a.time() || b.time())
            result = a.time() ? ComparisonResult::descending : ComparisonResult::ascending;
        break;
    case WebSocketMessageListColumn::data:
        break;
    }
    if (result == ComparisonResult::equal)
        result = compareValues(a.number(), b.number());
    return order == SortOrder::forward ? result : inverted(result);
}

// ---- The list --------------------------------------------------------------------

namespace {

// The filter read once for a pass over many messages (each read of a
// parameter goes through its subject).
struct FilterSnapshot {
    std::optional<WebSocketMessageDirection> direction;
    bool hidePingPong = false;
    bool hasText = false;
    std::shared_ptr<const EngineRegex> regex;

    explicit FilterSnapshot(WebSocketFilterParameters& parameters)
        : direction(parameters.direction.get())
        , hidePingPong(parameters.hidePingPongFrame.get())
        , hasText(!parameters.text.get().isEmpty())
        , regex(hasText ? parameters.makeRegex() : nullptr)
    {
    }

    bool matches(const WebSocketMessage& message) const
    {
        if (direction && *direction != message.direction())
            return false;
        const auto type = message.type();
        if (hidePingPong && (type == WebSocketMessageType::ping || type == WebSocketMessageType::pong))
            return false;
        if (!hasText)
            return true;
        if (type != WebSocketMessageType::text || !regex)
            return false;
        // The payload itself, not its preview; bytes that are not UTF-8 are
        // searched as they are.
        const EngineBytes& data = message.data();
        return regex->isMatch(QByteArray::fromRawData(data.data(), data.size()));
    }
};

} // namespace

WebSocketMessageList::WebSocketMessageList(std::shared_ptr<WebSocketFilterParameters> filterParameters)
    : filterParameters_(std::move(filterParameters))
{
}

void WebSocketMessageList::removeAll()
{
    allMessages_.clear();
    displayMessages_.clear();
    // A million handles are worth giving back.
    allMessages_.shrink_to_fit();
    displayMessages_.shrink_to_fit();
}

bool WebSocketMessageList::matchesFilter(const WebSocketMessage& message)
{
    return FilterSnapshot(*filterParameters_).matches(message);
}

std::optional<int64_t> WebSocketMessageList::append(MessagePointer message)
{
    allMessages_.push_back(message);
    if (!matchesFilter(*message))
        return std::nullopt;
    if (sortDescriptor_)
        return insertSorted(displayMessages_, std::move(message), WebSocketMessageSortComparator(*sortDescriptor_));
    displayMessages_.push_back(std::move(message));
    return count() - 1;
}

bool WebSocketMessageList::appendAll(const WebSocketMessages& messages)
{
    const FilterSnapshot filter(*filterParameters_);
    allMessages_.insert(allMessages_.end(), messages.begin(), messages.end());
    const size_t oldCount = displayMessages_.size();
    for (const auto& message : messages) {
        if (filter.matches(*message))
            displayMessages_.push_back(message);
    }
    if (displayMessages_.size() == oldCount)
        return false;
    if (sortDescriptor_) {
        const WebSocketMessageSortComparator comparator(*sortDescriptor_);
        const auto less = [&](const MessagePointer& a, const MessagePointer& b) {
            return comparator.compare(*a, *b) == ComparisonResult::ascending;
        };
        const auto middle = displayMessages_.begin() + static_cast<std::ptrdiff_t>(oldCount);
        std::stable_sort(middle, displayMessages_.end(), less);
        // The comparator orders every pair of different messages, so the
        // merge puts each where one insertion at a time would have.
        std::inplace_merge(displayMessages_.begin(), middle, displayMessages_.end(), less);
    }
    return true;
}

void WebSocketMessageList::reload(std::optional<WebSocketMessageSortDescriptor> sortDescriptor)
{
    sortDescriptor_ = std::move(sortDescriptor);
    const FilterSnapshot filter(*filterParameters_);
    displayMessages_.clear();
    for (const auto& message : allMessages_) {
        if (filter.matches(*message))
            displayMessages_.push_back(message);
    }
    if (sortDescriptor_) {
        const WebSocketMessageSortComparator comparator(*sortDescriptor_);
        std::sort(displayMessages_.begin(), displayMessages_.end(), [&](const auto& a, const auto& b) {
            return comparator.compare(*a, *b) == ComparisonResult::ascending;
        });
    }
}

std::optional<int64_t> WebSocketMessageList::displayIndex(const WebSocketMessage* message) const
{
    if (!message)
        return std::nullopt;
    const auto found = std::find_if(displayMessages_.begin(), displayMessages_.end(),
                                    [message](const MessagePointer& m) { return m.get() == message; });
    if (found == displayMessages_.end())
        return std::nullopt;
    return static_cast<int64_t>(std::distance(displayMessages_.begin(), found));
}

} // namespace vardun
