#include "inspectors/streaming/SSEList.h"

#include "core/handles/LiteralString.h"
#include "foundation/view_utils/BuiltinExtensions.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/StreamFilter.h"

#include <algorithm>

namespace vardun {

// ---- Filter parameters -----------------------------------------------------------

std::shared_ptr<SSEFilterParameters> SSEFilterParameters::make()
{
    std::shared_ptr<SSEFilterParameters> parameters(new SSEFilterParameters);
    // Held by the parameters, holding them weakly.
    parameters->ownUpdates_ = parameters->updatesPublisher().sink([](SSEFilterUpdate) {});
    return parameters;
}

SSEFilterParameters::SSEFilterParameters()
    : text(QString())
    , matchCase(InspectorKeys::sseFilterMatchCase().get())
    , matchWord(InspectorKeys::sseFilterMatchWord().get())
    , useRegularExpression(InspectorKeys::sseFilterUseRegex().get())
{
}

std::shared_ptr<const EngineTextMatcher> SSEFilterParameters::makeMatcher() const
{
    return makeStreamFilterMatcher(text.get(), matchCase.get(), matchWord.get(), useRegularExpression.get());
}

namespace {

// The field's changes after its current value, repeats dropped, each as
// `update`, after `rebuild` ran.
template <class T>
AnyCancellable forwardChanges(const PostPublished<T>& field, SSEFilterUpdate update,
                              const std::function<void()>& rebuild, const Subscriber<SSEFilterUpdate>& subscriber)
{
    return sinkFieldChanges(field.publisher(), false, [update, rebuild, subscriber] {
        rebuild();
        if (subscriber.onValue)
            subscriber.onValue(update);
    });
}

} // namespace

Publisher<SSEFilterUpdate> SSEFilterParameters::updatesPublisher() const
{
    std::weak_ptr<const SSEFilterParameters> weak = weak_from_this();
    return Publisher<SSEFilterUpdate>([weak](Subscriber<SSEFilterUpdate> subscriber) {
        const auto self = weak.lock();
        if (!self)
            return AnyCancellable();
        const std::function<void()> rebuild = [weak] {
            if (const auto parameters = weak.lock())
                parameters->matcher_ = parameters->makeMatcher();
        };
        auto subscriptions = std::make_shared<std::vector<AnyCancellable>>();
        subscriptions->push_back(forwardChanges(self->text, SSEFilterUpdate::text, rebuild, subscriber));
        subscriptions->push_back(
            forwardChanges(self->matchCase, SSEFilterUpdate::matchingOptions, rebuild, subscriber));
        subscriptions->push_back(
            forwardChanges(self->matchWord, SSEFilterUpdate::matchingOptions, rebuild, subscriber));
        subscriptions->push_back(
            forwardChanges(self->useRegularExpression, SSEFilterUpdate::matchingOptions, rebuild, subscriber));
        return AnyCancellable([subscriptions] { subscriptions->clear(); });
    });
}

QString SSEFilterParameters::debugDescription() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("text: \"") + text.get() + QStringLiteral("\", case: ") + flag(matchCase)
           + QStringLiteral(", word: ") + flag(matchWord) + QStringLiteral(", regex: ") + flag(useRegularExpression);
}

// ---- Columns and ordering ------------------------------------------------------------

QString rawValue(SSEListColumn column)
{
    switch (column) {
    case SSEListColumn::id:
        return QStringLiteral("ID");
    case SSEListColumn::event:
        return QStringLiteral("Event");
    case SSEListColumn::data:
        return QStringLiteral("Data");
    case SSEListColumn::time:
        return QStringLiteral("Time");
    }
    return {};
}

std::optional<SSEListColumn> sseListColumnFromRawValue(const QString& raw)
{
    for (SSEListColumn column : {SSEListColumn::id, SSEListColumn::event, SSEListColumn::data, SSEListColumn::time}) {
        if (raw == rawValue(column))
            return column;
    }
    return std::nullopt;
}

SSESortDescriptor SSESortDescriptor::forColumn(SSEListColumn column, bool ascending)
{
    SSESortDescriptor descriptor(rawValue(column), ascending);
    descriptor.sortKey = column;
    return descriptor;
}

SSESortDescriptor SSESortDescriptor::reversedSortDescriptor() const
{
    SSESortDescriptor reversed(sortKey ? rawValue(*sortKey) : key, !ascending);
    reversed.sortKey = sortKey;
    return reversed;
}

SSESortComparator SSESortComparator::from(const SSESortDescriptor& descriptor)
{
    Q_ASSERT(descriptor.sortKey);
    return {descriptor.sortKey.value_or(SSEListColumn::id),
            descriptor.ascending ? SortOrder::forward : SortOrder::reverse};
}

namespace {

ComparisonResult orderOf(int comparison)
{
    return comparison < 0   ? ComparisonResult::ascending
           : comparison > 0 ? ComparisonResult::descending
                            : ComparisonResult::equal;
}

// The engine's text order, without an engine call per comparison.
int compareLiteral(const QString& a, const QString& b)
{
    thread_local std::string left, right;
    left.clear();
    right.clear();
    appendLiteralBytes(a, left);
    appendLiteralBytes(b, right);
    return compareLiteralBytes(left, right);
}

// Absent first.
template <class T, class Compare>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b, Compare compare)
{
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    return compare(*a, *b);
}

} // namespace

ComparisonResult SSESortComparator::compare(const SSEEventHandle& a, const SSEEventHandle& b) const
{
    int result = 0;
    switch (sortKey) {
    case SSEListColumn::id:
        result = compareOptional(a->id(), b->id(), compareLiteral);
        break;
    case SSEListColumn::event:
        result = compareLiteral(a->event(), b->event());
        break;
    case SSEListColumn::time:
        result = compareOptional(a->time(), b->time(), [](const QDateTime& x, const QDateTime& y) {
            return x < y ? -1 : y < x ? 1 : 0;
        });
        break;
    case SSEListColumn::data:
        break;
    }
    if (result == 0)
        result = a->number() < b->number() ? -1 : b->number() < a->number() ? 1 : 0;
    return orderOf(order == SortOrder::forward ? result : -result);
}

// ---- The list ----------------------------------------------------------------------

SSEList::SSEList(std::shared_ptr<SSEFilterParameters> filterParameters) : filterParameters_(std::move(filterParameters))
{
}

void SSEList::removeAll()
{
    allEvents.clear();
    displayEvents.clear();
}

bool SSEList::matchesFilter(const ServerSentEvent& event) const
{
    if (filterParameters_->text.get().isEmpty())
        return true;
    const auto& matcher = filterParameters_->matcher();
    return matcher && event.matches(*matcher);
}

std::optional<std::int64_t> SSEList::append(SSEEventHandle event)
{
    allEvents.push_back(event);
    if (!matchesFilter(*event))
        return std::nullopt;
    if (sortDescriptor_)
        return insertSorted(displayEvents, std::move(event), SSESortComparator::from(*sortDescriptor_));
    displayEvents.push_back(std::move(event));
    return count() - 1;
}

void SSEList::reload(std::optional<SSESortDescriptor> sortDescriptor)
{
    sortDescriptor_ = std::move(sortDescriptor);
    displayEvents.clear();
    for (const auto& event : allEvents) {
        if (matchesFilter(*event))
            displayEvents.push_back(event);
    }
    if (sortDescriptor_) {
        const SSESortComparator comparator = SSESortComparator::from(*sortDescriptor_);
        std::stable_sort(displayEvents.begin(), displayEvents.end(), [&](const auto& a, const auto& b) {
            return comparator.compare(a, b) == ComparisonResult::ascending;
        });
    }
}

} // namespace vardun
