#include "filtering/QuickFiltersMatcher.h"

#include "core/flows/Body.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "filtering/FlowReadiness.h"

#include <QSet>

namespace vardun {

namespace {

// A check's answer: passes, rejects, or waits for the triggers.
struct Check {
    enum class Outcome { pass, reject, wait } outcome = Outcome::pass;
    SessionRematchTrigger triggers;

    static Check pass() { return {Outcome::pass, {}}; }
    static Check reject() { return {Outcome::reject, {}}; }
    static Check wait(SessionRematchTrigger triggers) { return {Outcome::wait, triggers}; }
    static Check of(bool passes) { return passes ? pass() : reject(); }
};

const QSet<QString>& knownMethodNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (auto method : allQuickFilterOptions<QuickFilterMethod>()) {
            if (method != QuickFilterMethod::other)
                set.insert(QuickFilterOptionTraits<QuickFilterMethod>::title(method));
        }
        return set;
    }();
    return names;
}

bool isKnownResponseResourceType(ResourceType type)
{
    switch (type) {
    case ResourceType::eventStream:
    case ResourceType::jsonl:
    case ResourceType::json:
    case ResourceType::xml:
    case ResourceType::protobuf:
    case ResourceType::image:
    case ResourceType::audio:
    case ResourceType::video:
    case ResourceType::html:
    case ResourceType::css:
    case ResourceType::javaScript:
    case ResourceType::binary:
        return true;
    default:
        return false;
    }
}

bool corresponds(QuickFilterRequestContent content, ResourceType type)
{
    switch (content) {
    case QuickFilterRequestContent::nonempty:
        return false;
    case QuickFilterRequestContent::form:
        return type == ResourceType::form;
    case QuickFilterRequestContent::multipart:
        return type == ResourceType::multipart;
    case QuickFilterRequestContent::json:
        return type == ResourceType::json;
    case QuickFilterRequestContent::xml:
        return type == ResourceType::xml;
    case QuickFilterRequestContent::plaintext:
        return type == ResourceType::plaintext;
    case QuickFilterRequestContent::protobuf:
        return type == ResourceType::protobuf;
    case QuickFilterRequestContent::binary:
        return type == ResourceType::binary;
    }
    return false;
}

bool corresponds(QuickFilterResponseContent content, ResourceType type)
{
    using R = QuickFilterResponseContent;
    switch (content) {
    case R::sseOrJSONL:
        return type == ResourceType::eventStream || type == ResourceType::jsonl;
    case R::json:
        return type == ResourceType::json;
    case R::xml:
        return type == ResourceType::xml;
    case R::plaintext:
        return type == ResourceType::plaintext;
    case R::protobuf:
        return type == ResourceType::protobuf;
    case R::image:
        return type == ResourceType::image;
    case R::media:
        return type == ResourceType::audio || type == ResourceType::video;
    case R::html:
        return type == ResourceType::html;
    case R::css:
        return type == ResourceType::css;
    case R::javaScript:
        return type == ResourceType::javaScript;
    case R::binary:
        return type == ResourceType::binary;
    case R::other:
        return !isKnownResponseResourceType(type);
    }
    return false;
}

template <class Classes>
bool fallsIntoClasses(const Message& message, const Classes& classes)
{
    const auto hit = [&classes](ResourceType type) {
        return std::ranges::any_of(classes, [type](auto c) { return corresponds(c, type); });
    };
    const auto detected = message.resourceType();
    if (detected && hit(*detected))
        return true;
    const auto effective = message.effectiveResourceType();
    return effective && effective != detected && hit(*effective);
}

} // namespace

QuickFiltersMatcher::QuickFiltersMatcher(const QuickFilters& filters)
    : activeCategory_(filters.activeCategory())
    , requestContents_(filters.requestContents().selections())
    , responseContents_(filters.responseContents().selections())
    , responseContentsNegated_(filters.responseContents().isNegated())
    , methods_(filters.methods().selections())
    , methodsNegated_(filters.methods().isNegated())
    , statuses_(filters.statuses().selections())
    , statusesNegated_(filters.statuses().isNegated())
    , requestExclusions_(filters.requestExclusions())
{
}

bool QuickFiltersMatcher::fallsInto(const Message& message, const std::set<QuickFilterRequestContent>& classes)
{
    return fallsIntoClasses(message, classes);
}

bool QuickFiltersMatcher::fallsInto(const Message& message, const std::set<QuickFilterResponseContent>& classes)
{
    return fallsIntoClasses(message, classes);
}

SessionFilterEvaluation QuickFiltersMatcher::evaluate(const Flow& flow) const
{
    switch (activeCategory_) {
    case QuickFilterCategory::webSocket:
        return flow.request()->isWebSocketHandshake() ? SessionFilterEvaluation::match()
                                                      : SessionFilterEvaluation::noMatch();
    case QuickFilterCategory::gRPC:
        return flow.request()->isGRPC() ? SessionFilterEvaluation::match() : SessionFilterEvaluation::noMatch();
    case QuickFilterCategory::http:
        break;
    }
    return evaluateHTTP(flow);
}

SessionFilterEvaluation QuickFiltersMatcher::evaluateHTTP(const Flow& flow) const
{
    const Request& request = *flow.request();
    const auto& response = flow.response();
    // A flow that will never have a response is judged without one rather
    // than left waiting: it falls into no response class and no range.
    const bool neverResponds = !response && responseWillNeverArrive(flow);

    const auto methodsCheck = [&] {
        if (methods_.empty())
            return Check::pass();
        const QString& method = request.method();
        const bool hit = std::ranges::any_of(methods_, [&](QuickFilterMethod m) {
            if (m == QuickFilterMethod::other)
                return !knownMethodNames().contains(method);
            return method == QuickFilterOptionTraits<QuickFilterMethod>::title(m);
        });
        return Check::of(hit != methodsNegated_);
    };

    const auto requestContentsCheck = [&] {
        if (requestContents_.empty())
            return Check::pass();
        const Body& body = request.body();
        const bool json = requestContents_.contains(QuickFilterRequestContent::json);
        SessionRematchTrigger noted;
        if (requestContents_.contains(QuickFilterRequestContent::nonempty)) {
            if (body.length() >= 1 || fallsInto(request, requestContents_))
                return Check::pass();
            if (!body.isFinalized() && request.canHaveBody()) {
                if (!json)
                    return Check::wait(SessionRematchTrigger::poll);
                noted |= SessionRematchTrigger::poll;
            } else if (!json) {
                return Check::reject();
            }
        } else {
            if (fallsInto(request, requestContents_))
                return Check::pass();
            if (!json)
                return Check::reject();
        }
        // The JSON rule: text and forms whose body looks like JSON.
        const auto detected = request.resourceType();
        if (detected == ResourceType::plaintext || detected == ResourceType::form) {
            if (body.isFinalized() && request.hasJSONLikeContent())
                return Check::pass();
            if (!body.isFinalized() && request.canHaveBody())
                noted |= SessionRematchTrigger::requestCompleted;
        }
        return noted.isEmpty() ? Check::reject() : Check::wait(noted);
    };

    const auto responseContentsCheck = [&] {
        if (responseContents_.empty())
            return Check::pass();
        if (!response)
            return neverResponds ? Check::of(responseContentsNegated_)
                                 : Check::wait(SessionRematchTrigger::responseHeadAvailable);
        bool hit = fallsInto(*response, responseContents_);
        if (!hit && responseContents_.contains(QuickFilterResponseContent::json)
            && response->resourceType() == ResourceType::plaintext) {
            if (response->isCompleted())
                hit = response->hasJSONLikeContent();
            else if (response->canHaveBody())
                return Check::wait(SessionRematchTrigger::responseCompleted);
        }
        return Check::of(hit != responseContentsNegated_);
    };

    const auto statusesCheck = [&] {
        if (statuses_.empty())
            return Check::pass();
        if (!response)
            return neverResponds ? Check::of(statusesNegated_)
                                 : Check::wait(SessionRematchTrigger::responseHeadAvailable);
        const int status = response->statusCode();
        const bool hit = std::ranges::any_of(statuses_, [status](QuickFilterStatusRange range) {
            const int first = (static_cast<int>(range) + 1) * 100;
            return status >= first && status <= first + 99;
        });
        return Check::of(hit != statusesNegated_);
    };

    const auto exclusionsCheck = [&] {
        if (requestExclusions_.empty())
            return Check::pass();
        if (!response)
            return neverResponds ? Check::pass() : Check::wait(SessionRematchTrigger::responseHeadAvailable);
        const bool clientClosed = response->statusCode() == 499;
        return Check::of(!(clientClosed && requestExclusions_.contains(QuickFilterRequestExclusion::clientClosed)));
    };

    // Any reject decides, so the later checks are skipped after one.
    SessionRematchTrigger waiting;
    bool waits = false;
    const auto take = [&](const Check& check) {
        if (check.outcome == Check::Outcome::wait) {
            waits = true;
            waiting |= check.triggers;
        }
        return check.outcome != Check::Outcome::reject;
    };
    if (!take(methodsCheck()) || !take(requestContentsCheck()) || !take(responseContentsCheck())
        || !take(statusesCheck()) || !take(exclusionsCheck()))
        return SessionFilterEvaluation::noMatch();
    return waits ? SessionFilterEvaluation::pending(waiting) : SessionFilterEvaluation::match();
}

} // namespace vardun
