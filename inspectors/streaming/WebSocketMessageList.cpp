#include "inspectors/streaming/WebSocketMessageList.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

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
    for (auto column :
         {WebSocketMessageListColumn::data, WebSocketMessageListColumn::size, WebSocketMessageListColumn::time}) {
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
        if (a.timeMilliseconds() && b.timeMilliseconds())
            result = compareValues(*a.timeMilliseconds(), *b.timeMilliseconds());
        else if (a.timeMilliseconds() || b.timeMilliseconds())
            result = a.timeMilliseconds() ? ComparisonResult::descending : ComparisonResult::ascending;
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

using Keys = WebSocketMessageList::Keys;

Keys keysOf(const WebSocketMessage& message)
{
    Keys keys;
    keys.size = message.data().size();
    keys.number = message.number();
    keys.direction = message.direction();
    keys.type = message.type();
    if (const auto milliseconds = message.timeMilliseconds()) {
        keys.hasTime = true;
        keys.timeMilliseconds = *milliseconds;
    }
    return keys;
}

// The comparator's order over the key table, forward: the sort key, then
// the number. Reverse order is the mirror of the whole.
struct KeyOrder {
    WebSocketMessageListColumn sortKey;
    bool forward;

    ComparisonResult compareForward(const Keys& a, const Keys& b) const
    {
        ComparisonResult result = ComparisonResult::equal;
        if (sortKey == WebSocketMessageListColumn::size) {
            result = compareValues(a.size, b.size);
        } else if (sortKey == WebSocketMessageListColumn::time) {
            if (a.hasTime && b.hasTime)
                result = compareValues(a.timeMilliseconds, b.timeMilliseconds);
            else if (a.hasTime != b.hasTime)
                result = a.hasTime ? ComparisonResult::descending : ComparisonResult::ascending;
        }
        if (result == ComparisonResult::equal)
            result = compareValues(a.number, b.number);
        return result;
    }
    ComparisonResult compare(const Keys& a, const Keys& b) const
    {
        const ComparisonResult result = compareForward(a, b);
        return forward ? result : inverted(result);
    }
    bool less(const Keys& a, const Keys& b) const { return compare(a, b) == ComparisonResult::ascending; }

    explicit KeyOrder(const WebSocketMessageSortDescriptor& descriptor)
        : sortKey(descriptor.sortKey.value_or(WebSocketMessageListColumn::size)), forward(descriptor.ascending)
    {
    }
};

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

    bool matches(const Keys& keys, const WebSocketMessage& message) const
    {
        if (direction && *direction != keys.direction)
            return false;
        if (hidePingPong && (keys.type == WebSocketMessageType::ping || keys.type == WebSocketMessageType::pong))
            return false;
        if (!hasText)
            return true;
        if (keys.type != WebSocketMessageType::text || !regex)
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

std::vector<WebSocketMessageList::MessagePointer> WebSocketMessageList::displayMessages() const
{
    std::vector<MessagePointer> out;
    out.reserve(order_.size());
    for (uint32_t index : order_)
        out.push_back(allMessages_[index]);
    return out;
}

void WebSocketMessageList::removeAll()
{
    // A million handles are worth giving back.
    std::vector<MessagePointer>().swap(allMessages_);
    std::vector<Keys>().swap(keys_);
    std::vector<uint32_t>().swap(order_);
}

bool WebSocketMessageList::matchesFilter(const WebSocketMessage& message)
{
    return FilterSnapshot(*filterParameters_).matches(keysOf(message), message);
}

std::optional<int64_t> WebSocketMessageList::append(MessagePointer message)
{
    const auto index = static_cast<uint32_t>(allMessages_.size());
    keys_.push_back(keysOf(*message));
    allMessages_.push_back(std::move(message));
    if (!FilterSnapshot(*filterParameters_).matches(keys_.back(), *allMessages_.back()))
        return std::nullopt;
    if (!sortDescriptor_) {
        order_.push_back(index);
        return count() - 1;
    }
    // The bisection of a sorted insertion: after equal keys in forward
    // order, before them in reverse.
    const KeyOrder keyOrder(*sortDescriptor_);
    const Keys& inserted = keys_[index];
    size_t low = 0;
    size_t high = order_.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        switch (keyOrder.compare(keys_[order_[middle]], inserted)) {
        case ComparisonResult::ascending:
            low = middle + 1;
            break;
        case ComparisonResult::descending:
            high = middle;
            break;
        case ComparisonResult::equal:
            if (keyOrder.forward)
                low = middle + 1;
            else
                high = middle;
            break;
        }
    }
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(low), index);
    return static_cast<int64_t>(low);
}

bool WebSocketMessageList::appendAll(const WebSocketMessages& messages)
{
    const FilterSnapshot filter(*filterParameters_);
    const size_t oldCount = order_.size();
    // No exact reserve per batch: the arrays grow by doubling (an exact one
    // would copy a million handles at every delivery).
    for (const auto& message : messages) {
        const auto index = static_cast<uint32_t>(allMessages_.size());
        keys_.push_back(keysOf(*message));
        allMessages_.push_back(message);
        if (filter.matches(keys_.back(), *message))
            order_.push_back(index);
    }
    if (order_.size() == oldCount)
        return false;
    if (sortDescriptor_) {
        const KeyOrder keyOrder(*sortDescriptor_);
        const auto less = [&](uint32_t a, uint32_t b) { return keyOrder.less(keys_[a], keys_[b]); };
        const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(oldCount);
        std::sort(middle, order_.end(), less);
        // The order ranks every two different messages, so the merge puts
        // each where one insertion at a time would have.
        std::inplace_merge(order_.begin(), middle, order_.end(), less);
    }
    return true;
}

void WebSocketMessageList::reload(std::optional<WebSocketMessageSortDescriptor> sortDescriptor)
{
    sortDescriptor_ = std::move(sortDescriptor);
    const FilterSnapshot filter(*filterParameters_);
    order_.clear();
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (filter.matches(keys_[i], *allMessages_[i]))
            order_.push_back(static_cast<uint32_t>(i));
    }
    if (!sortDescriptor_)
        return;
    const KeyOrder keyOrder(*sortDescriptor_);
    if (keyOrder.sortKey == WebSocketMessageListColumn::data)
        return;
    // Sorted on copies of the keys with their places: the comparisons read
    // one array in order, not the table at random.
    struct Entry {
        int64_t key;
        quint64 number;
        uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(order_.size());
    const bool bySize = keyOrder.sortKey == WebSocketMessageListColumn::size;
    for (uint32_t index : order_) {
        const Keys& k = keys_[index];
        // No time sorts before every time.
        const int64_t key = bySize ? k.size : (k.hasTime ? k.timeMilliseconds : std::numeric_limits<int64_t>::min());
        entries.push_back({key, k.number, index});
    }
    if (keyOrder.forward)
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.number < b.number; });
    else
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key > b.key : a.number > b.number; });
    for (size_t i = 0; i < entries.size(); ++i)
        order_[i] = entries[i].index;
}

std::optional<int64_t> WebSocketMessageList::displayIndex(const WebSocketMessage* message) const
{
    if (!message)
        return std::nullopt;
    for (size_t row = 0; row < order_.size(); ++row) {
        if (allMessages_[order_[row]].get() == message)
            return static_cast<int64_t>(row);
    }
    return std::nullopt;
}

} // namespace vardun
