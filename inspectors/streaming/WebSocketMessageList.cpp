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
static_assert(sizeof(Keys) == 24, "a million of them are held");

// The made messages kept, by place modulo this: in arrival order the rows of
// a page never push each other out; sorted, two of them may share a slot
// and be made again when drawn.
constexpr size_t kMadeKept = 512;

// The comparator's order over the key table, forward: the sort key, then
// the place in the list (the order of the numbers). Reverse order is the
// mirror of the whole.
struct KeyOrder {
    WebSocketMessageListColumn sortKey;
    bool forward;

    ComparisonResult compareForward(const Keys& a, uint32_t aIndex, const Keys& b, uint32_t bIndex) const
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
            result = compareValues(aIndex, bIndex);
        return result;
    }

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
    std::shared_ptr<const EngineTextMatcher> matcher;

    explicit FilterSnapshot(WebSocketFilterParameters& parameters)
        : direction(parameters.direction.get())
        , hidePingPong(parameters.hidePingPongFrame.get())
        , hasText(!parameters.text.get().isEmpty())
        , matcher(hasText ? parameters.makeMatcher() : nullptr)
    {
    }

    bool matches(const Keys& keys, const WebSocketMessageBatch& batch, size_t i) const
    {
        if (direction && *direction != keys.direction())
            return false;
        if (hidePingPong && (keys.type() == WebSocketMessageType::ping || keys.type() == WebSocketMessageType::pong))
            return false;
        if (!hasText)
            return true;
        if (keys.type() != WebSocketMessageType::text || !matcher)
            return false;
        // The payload itself, in its batch, not its preview; bytes that are
        // not UTF-8 are searched as they are.
        const QByteArrayView data = batch.payload(i);
        return matcher->isMatch(QByteArray::fromRawData(data.data(), data.size()));
    }
};

} // namespace

WebSocketMessageList::WebSocketMessageList(std::shared_ptr<WebSocketFilterParameters> filterParameters)
    : filterParameters_(std::move(filterParameters))
{
}

const WebSocketMessageList::Slice& WebSocketMessageList::sliceOf(uint32_t index) const
{
    const auto after = std::upper_bound(slices_.begin(), slices_.end(), index,
                                        [](uint32_t i, const Slice& slice) { return i < slice.first; });
    return *(after - 1);
}

WebSocketMessageList::MessagePointer WebSocketMessageList::message(int64_t row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    const uint32_t index = order_[static_cast<size_t>(row)];
    if (made_.empty())
        made_.resize(kMadeKept);
    Made& slot = made_[index % kMadeKept];
    if (!slot.message || slot.index != index) {
        const Slice& slice = sliceOf(index);
        slot.index = index;
        slot.message = slice.batch.message(index - slice.first);
    }
    return slot.message;
}

std::optional<qint64> WebSocketMessageList::timeMilliseconds(int64_t row) const
{
    const Keys& keys = keys_[order_[static_cast<size_t>(row)]];
    return keys.hasTime ? std::optional<qint64>(keys.timeMilliseconds) : std::nullopt;
}

std::vector<WebSocketMessageList::MessagePointer> WebSocketMessageList::displayMessages() const
{
    std::vector<MessagePointer> out;
    out.reserve(order_.size());
    for (int64_t row = 0; row < count(); ++row)
        out.push_back(message(row));
    return out;
}

void WebSocketMessageList::removeAll()
{
    // A million keys are worth giving back; the batches go with their slices.
    std::vector<Slice>().swap(slices_);
    std::vector<Keys>().swap(keys_);
    std::vector<uint32_t>().swap(order_);
    std::vector<Made>().swap(made_);
}

uint32_t WebSocketMessageList::keep(const WebSocketMessageBatch& batch)
{
    const auto first = static_cast<uint32_t>(keys_.size());
    slices_.push_back({batch, first});
    // No exact reserve per batch: the table grows by doubling (an exact one
    // would copy a million keys at every delivery).
    for (size_t i = 0; i < batch.size(); ++i) {
        Keys keys;
        keys.size = batch.payload(i).size();
        keys.directionValue = static_cast<uint8_t>(batch.direction(i));
        keys.typeValue = static_cast<uint8_t>(batch.type(i));
        keys.hasTime = batch.hasTime(i);
        keys.timeMilliseconds = batch.timeMilliseconds(i);
        keys_.push_back(keys);
    }
    return first;
}

std::vector<int64_t> WebSocketMessageList::appendEach(const WebSocketMessageBatch& batch)
{
    std::vector<int64_t> rows;
    if (batch.empty())
        return rows;
    const FilterSnapshot filter(*filterParameters_);
    const KeyOrder keyOrder(sortDescriptor_.value_or(WebSocketMessageSortDescriptor {}));
    const uint32_t first = keep(batch);
    for (size_t i = 0; i < batch.size(); ++i) {
        const auto index = static_cast<uint32_t>(first + i);
        if (!filter.matches(keys_[index], batch, i))
            continue;
        if (!sortDescriptor_) {
            order_.push_back(index);
            rows.push_back(count() - 1);
            continue;
        }
        // The bisection of a sorted insertion: the new message is the last
        // in the list, so it goes after equal keys ascending, before them
        // descending.
        const auto before = [&](uint32_t shown) {
            const ComparisonResult result = keyOrder.compareForward(keys_[shown], shown, keys_[index], index);
            return keyOrder.forward ? result == ComparisonResult::ascending : result == ComparisonResult::descending;
        };
        const auto place = std::partition_point(order_.begin(), order_.end(), before);
        rows.push_back(place - order_.begin());
        order_.insert(place, index);
    }
    return rows;
}

bool WebSocketMessageList::appendAll(const WebSocketMessageBatch& batch)
{
    if (batch.empty())
        return false;
    const FilterSnapshot filter(*filterParameters_);
    const size_t oldCount = order_.size();
    const uint32_t first = keep(batch);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (filter.matches(keys_[first + i], batch, i))
            order_.push_back(static_cast<uint32_t>(first + i));
    }
    if (order_.size() == oldCount)
        return false;
    if (sortDescriptor_) {
        const KeyOrder keyOrder(*sortDescriptor_);
        const auto less = [&](uint32_t a, uint32_t b) {
            const ComparisonResult result = keyOrder.compareForward(keys_[a], a, keys_[b], b);
            return keyOrder.forward ? result == ComparisonResult::ascending : result == ComparisonResult::descending;
        };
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
    for (const Slice& slice : slices_) {
        for (size_t i = 0; i < slice.batch.size(); ++i) {
            const auto index = static_cast<uint32_t>(slice.first + i);
            if (filter.matches(keys_[index], slice.batch, i))
                order_.push_back(index);
        }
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
        uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(order_.size());
    const bool bySize = keyOrder.sortKey == WebSocketMessageListColumn::size;
    for (uint32_t index : order_) {
        const Keys& k = keys_[index];
        // No time sorts before every time.
        const int64_t key = bySize ? k.size : (k.hasTime ? k.timeMilliseconds : std::numeric_limits<int64_t>::min());
        entries.push_back({key, index});
    }
    if (keyOrder.forward)
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    else
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key > b.key : a.index > b.index; });
    for (size_t i = 0; i < entries.size(); ++i)
        order_[i] = entries[i].index;
}

std::optional<int64_t> WebSocketMessageList::displayIndex(quint64 number) const
{
    // Numbers grow with the place in the list: the slice that holds it,
    // then the message in it.
    const auto after = std::upper_bound(slices_.begin(), slices_.end(), number,
                                        [](quint64 n, const Slice& slice) { return n < slice.batch.number(0); });
    if (after == slices_.begin())
        return std::nullopt;
    const Slice& slice = *(after - 1);
    size_t low = 0;
    size_t high = slice.batch.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (slice.batch.number(middle) < number)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == slice.batch.size() || slice.batch.number(low) != number)
        return std::nullopt;
    const auto index = static_cast<uint32_t>(slice.first + low);
    const auto row = std::find(order_.begin(), order_.end(), index);
    if (row == order_.end())
        return std::nullopt;
    return row - order_.begin();
}

} // namespace vardun
