#include "filtering/QuickFilters.h"

#include "filtering/QuickFiltersMatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vardun {

QString QuickFilterOptionTraits<QuickFilterRequestContent>::title(QuickFilterRequestContent option)
{
    static const std::array<const char*, 8> titles {"Nonempty", "Form",      "Multipart", "JSON",
                                                    "XML",      "Plaintext", "Protobuf",  "Binary"};
    return QString::fromLatin1(titles.at(static_cast<size_t>(option)));
}

QString QuickFilterOptionTraits<QuickFilterResponseContent>::title(QuickFilterResponseContent option)
{
    static const std::array<const char*, 12> titles {"SSE/JSONL", "JSON", "XML", "Plaintext",  "Protobuf", "Image",
                                                     "Media",     "HTML", "CSS", "JavaScript", "Binary",   "Other"};
    return QString::fromLatin1(titles.at(static_cast<size_t>(option)));
}

QString QuickFilterOptionTraits<QuickFilterMethod>::title(QuickFilterMethod option)
{
    static const std::array<const char*, 10> titles {"GET",   "QUERY",  "POST",    "PUT",     "HEAD",
                                                     "PATCH", "DELETE", "CONNECT", "OPTIONS", "Other"};
    return QString::fromLatin1(titles.at(static_cast<size_t>(option)));
}

QString QuickFilterOptionTraits<QuickFilterStatusRange>::title(QuickFilterStatusRange option)
{
    const int first = (static_cast<int>(option) + 1) * 100;
    return QStringLiteral("%1-%2").arg(first).arg(first + 99);
}

std::shared_ptr<QuickFilters> QuickFilters::make(Scheduler& scheduler)
{
    std::shared_ptr<QuickFilters> filters(new QuickFilters(scheduler));
    filters->startFollowing();
    return filters;
}

std::shared_ptr<QuickFilters> QuickFilters::make()
{
    return make(CustomScheduler::main());
}

QuickFilters::QuickFilters(Scheduler& scheduler) : scheduler_(scheduler) {}

template <class T>
void QuickFilters::forwardChanges(const Publisher<T>& publisher, PassthroughSubject<std::monostate>& to)
{
    // The current value arrives first, inside sink(), and is skipped; after
    // that only values that differ from the one before.
    auto skipped = std::make_shared<bool>(false);
    subscriptions_.push_back(publisher.removeDuplicates().sink([skipped, &to](const T&) {
        if (!*skipped) {
            *skipped = true;
            return;
        }
        to.send(std::monostate {});
    }));
}

void QuickFilters::startFollowing()
{
    forwardChanges(categorySubject_.publisher(), optionChanges_);
    forwardChanges(requestContents_.selectionsPublisher(), optionChanges_);
    forwardChanges(responseContents_.selectionsPublisher(), optionChanges_);
    forwardChanges(responseContents_.negatedPublisher(), optionChanges_);
    forwardChanges(methods_.selectionsPublisher(), optionChanges_);
    forwardChanges(methods_.negatedPublisher(), optionChanges_);
    forwardChanges(statuses_.selectionsPublisher(), optionChanges_);
    forwardChanges(statuses_.negatedPublisher(), optionChanges_);
    forwardChanges(exclusionsSubject_.publisher(), optionChanges_);

    subscriptions_.push_back(
        optionChanges_.publisher().sink([this](const std::monostate&) { allChanges_.send(std::monostate {}); }));
    forwardChanges(isOnSubject_.publisher(), allChanges_);

    subscriptions_.push_back(
        optionChanges_.publisher().receiveOn(scheduler_).sink([weak = weak_from_this()](const std::monostate&) {
            if (auto self = weak.lock())
                self->setOn(!self->isDefault());
        }));
}

void QuickFilters::setOn(bool on)
{
    isOn_ = on;
    isOnSubject_.send(on);
}

void QuickFilters::setActiveCategory(QuickFilterCategory category)
{
    activeCategory_ = category;
    categorySubject_.send(category);
}

void QuickFilters::setRequestExclusions(const std::set<QuickFilterRequestExclusion>& exclusions)
{
    requestExclusions_ = exclusions;
    exclusionsSubject_.send(exclusions);
}

bool QuickFilters::isDefault() const
{
    return activeCategory_ == QuickFilterCategory::http && requestContents_.selections().empty()
           && responseContents_.selections().empty() && methods_.selections().empty() && statuses_.selections().empty()
           && requestExclusions_.empty();
}

Publisher<std::monostate> QuickFilters::changes() const
{
    return allChanges_.publisher().debounce(Scheduler::Stride::zero(), scheduler_);
}

std::shared_ptr<const QuickFiltersMatcher> QuickFilters::makeMatcher() const
{
    return std::make_shared<const QuickFiltersMatcher>(*this);
}

namespace {

template <class Set>
QJsonArray rawValues(const Set& set)
{
    QJsonArray array;
    for (auto option : set)
        array.append(static_cast<int>(option));
    return array;
}

template <class T>
QJsonObject optionsObject(const QuickFilterOptions<T>& options)
{
    return QJsonObject {{QStringLiteral("selections"), rawValues(options.selections())},
                        {QStringLiteral("isNegated"), options.isNegated()}};
}

} // namespace

QString QuickFilters::debugDescription() const
{
    const QJsonObject object {
        {QStringLiteral("activeCategory"), static_cast<int>(activeCategory_)},
        {QStringLiteral("requestContents"), optionsObject(requestContents_)},
        {QStringLiteral("responseContents"), optionsObject(responseContents_)},
        {QStringLiteral("methods"), optionsObject(methods_)},
        {QStringLiteral("statuses"), optionsObject(statuses_)},
        {QStringLiteral("requestExclusions"), rawValues(requestExclusions_)},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace vardun
