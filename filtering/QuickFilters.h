#pragma once

// The quick filters of one session window: a category and, for HTTP, the
// content classes, methods and status ranges a flow must show, three of
// them invertible, and whether client-closed requests are hidden.

#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/Subject.h"

#include <QString>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace vardun {

class QuickFiltersMatcher;

// Raw values are the positions in declaration order.
enum class QuickFilterCategory { http, webSocket, gRPC };
enum class QuickFilterRequestContent { nonempty, form, multipart, json, xml, plaintext, protobuf, binary };
enum class QuickFilterResponseContent {
    sseOrJSONL,
    json,
    xml,
    plaintext,
    protobuf,
    image,
    media,
    html,
    css,
    javaScript,
    binary,
    other,
};
enum class QuickFilterMethod { GET, QUERY, POST, PUT, HEAD, PATCH, DELETE, CONNECT, OPTIONS, other };
enum class QuickFilterStatusRange { informational, successful, redirection, clientError, serverError };
enum class QuickFilterRequestExclusion { clientClosed };

// What the popover shows of each option type: every case in order, its
// check box's label and whether it may only be selected alone.
template <class T>
struct QuickFilterOptionTraits;

template <>
struct QuickFilterOptionTraits<QuickFilterRequestContent> {
    static constexpr int count = 8;
    static QString title(QuickFilterRequestContent option);
    static bool isExclusive(QuickFilterRequestContent option) { return option == QuickFilterRequestContent::nonempty; }
};
template <>
struct QuickFilterOptionTraits<QuickFilterResponseContent> {
    static constexpr int count = 12;
    static QString title(QuickFilterResponseContent option);
    static bool isExclusive(QuickFilterResponseContent) { return false; }
};
template <>
struct QuickFilterOptionTraits<QuickFilterMethod> {
    static constexpr int count = 10;
    static QString title(QuickFilterMethod option);
    static bool isExclusive(QuickFilterMethod) { return false; }
};
template <>
struct QuickFilterOptionTraits<QuickFilterStatusRange> {
    static constexpr int count = 5;
    // "100-199" ... "500-599".
    static QString title(QuickFilterStatusRange option);
    static bool isExclusive(QuickFilterStatusRange) { return false; }
};

template <class T>
std::vector<T> allQuickFilterOptions()
{
    std::vector<T> cases;
    for (int raw = 0; raw < QuickFilterOptionTraits<T>::count; ++raw)
        cases.push_back(static_cast<T>(raw));
    return cases;
}

template <class T>
std::optional<T> quickFilterOption(int rawValue)
{
    if (rawValue < 0 || rawValue >= QuickFilterOptionTraits<T>::count)
        return std::nullopt;
    return static_cast<T>(rawValue);
}

// The selected options of one section and whether the section is inverted.
// Main thread only.
template <class T>
class QuickFilterOptions {
public:
    using Selection = std::set<T>;

    const Selection& selections() const { return selections_; }
    // Keeps an exclusive option alone: choosing it clears the others, and
    // choosing another option while it is selected removes it. Every store
    // is published.
    void setSelections(const Selection& selections)
    {
        const Selection old = selections_;
        store(selections);
        if (old.empty())
            return;
        std::optional<T> exclusive;
        bool hasOther = false;
        for (T option : selections) {
            if (QuickFilterOptionTraits<T>::isExclusive(option))
                exclusive = option;
            else
                hasOther = true;
        }
        if (!exclusive)
            return;
        const bool hadExclusive = std::ranges::any_of(old,
                                                      [](T o) { return QuickFilterOptionTraits<T>::isExclusive(o); });
        if (hadExclusive) {
            // Only when another option came with it: storing the same
            // selection again must not empty it.
            if (!hasOther)
                return;
            Selection rest = selections;
            rest.erase(*exclusive);
            store(rest);
            return;
        }
        store({});
        store({*exclusive});
    }
    void insert(T option)
    {
        Selection next = selections_;
        next.insert(option);
        setSelections(next);
    }
    void remove(T option)
    {
        Selection next = selections_;
        next.erase(option);
        setSelections(next);
    }

    bool isNegated() const { return isNegated_; }
    void setNegated(bool negated)
    {
        isNegated_ = negated;
        negatedSubject_.send(negated);
    }

    // Every store, the current value first on subscription.
    Publisher<Selection> selectionsPublisher() const { return selectionsSubject_.publisher(); }
    Publisher<bool> negatedPublisher() const { return negatedSubject_.publisher(); }

private:
    void store(const Selection& selections)
    {
        selections_ = selections;
        selectionsSubject_.send(selections_);
    }

    Selection selections_;
    bool isNegated_ = false;
    CurrentValueSubject<Selection> selectionsSubject_ {Selection {}};
    CurrentValueSubject<bool> negatedSubject_ {false};
};

// The model the popover edits and the search bar follows. Never stored:
// every window starts with the defaults. Main thread only; held by
// shared_ptr.
class QuickFilters : public std::enable_shared_from_this<QuickFilters> {
public:
    // `scheduler` delivers the changes; the main loop's by default.
    static std::shared_ptr<QuickFilters> make(Scheduler& scheduler);
    static std::shared_ptr<QuickFilters> make();
    QuickFilters(const QuickFilters&) = delete;
    QuickFilters& operator=(const QuickFilters&) = delete;

    // Whether the quick filters take effect: follows the options (on when
    // something is set), a pass of the loop after they change; the search
    // bar also toggles it directly.
    bool isOn() const { return isOn_; }
    void setOn(bool on);

    QuickFilterCategory activeCategory() const { return activeCategory_; }
    void setActiveCategory(QuickFilterCategory category);

    // Its negation is carried but never matched.
    QuickFilterOptions<QuickFilterRequestContent>& requestContents() { return requestContents_; }
    QuickFilterOptions<QuickFilterResponseContent>& responseContents() { return responseContents_; }
    QuickFilterOptions<QuickFilterMethod>& methods() { return methods_; }
    QuickFilterOptions<QuickFilterStatusRange>& statuses() { return statuses_; }
    const QuickFilterOptions<QuickFilterRequestContent>& requestContents() const { return requestContents_; }
    const QuickFilterOptions<QuickFilterResponseContent>& responseContents() const { return responseContents_; }
    const QuickFilterOptions<QuickFilterMethod>& methods() const { return methods_; }
    const QuickFilterOptions<QuickFilterStatusRange>& statuses() const { return statuses_; }

    const std::set<QuickFilterRequestExclusion>& requestExclusions() const { return requestExclusions_; }
    void setRequestExclusions(const std::set<QuickFilterRequestExclusion>& exclusions);

    // The HTTP category and nothing selected (negations are not looked at).
    bool isDefault() const;

    // One value per change of the category, a selection, the negation of
    // the three invertible sections or the exclusions; equal values again
    // send nothing.
    Publisher<std::monostate> optionChanges() const { return optionChanges_.publisher(); }
    // The option changes and those of isOn, a burst of them coming out once
    // on a later pass of the loop, after the values are stored.
    Publisher<std::monostate> changes() const;

    // A snapshot of the current values.
    std::shared_ptr<const QuickFiltersMatcher> makeMatcher() const;

    // The options as pretty-printed JSON (isOn left out), raw values
    // throughout.
    QString debugDescription() const;

private:
    explicit QuickFilters(Scheduler& scheduler);
    void startFollowing();
    template <class T>
    void forwardChanges(const Publisher<T>& publisher, PassthroughSubject<std::monostate>& to);

    Scheduler& scheduler_;
    bool isOn_ = false;
    QuickFilterCategory activeCategory_ = QuickFilterCategory::http;
    QuickFilterOptions<QuickFilterRequestContent> requestContents_;
    QuickFilterOptions<QuickFilterResponseContent> responseContents_;
    QuickFilterOptions<QuickFilterMethod> methods_;
    QuickFilterOptions<QuickFilterStatusRange> statuses_;
    std::set<QuickFilterRequestExclusion> requestExclusions_;

    CurrentValueSubject<bool> isOnSubject_ {false};
    CurrentValueSubject<QuickFilterCategory> categorySubject_ {QuickFilterCategory::http};
    CurrentValueSubject<std::set<QuickFilterRequestExclusion>> exclusionsSubject_ {{}};
    PassthroughSubject<std::monostate> optionChanges_;
    PassthroughSubject<std::monostate> allChanges_;
    std::vector<AnyCancellable> subscriptions_;
};

} // namespace vardun
