#include "filtering/FlowFilterValues.h"

#include "core/flows/Body.h"
#include "core/flows/Flow.h"
#include "core/flows/HTTPCookie.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "filtering/FlowReadiness.h"

namespace vardun {

namespace {

using Trigger = SessionRematchTrigger;

std::vector<KeyValue> cookiePairs(const Message& message)
{
    std::vector<KeyValue> pairs;
    for (const auto& cookie : message.cookies())
        pairs.emplace_back(cookie.name(), cookie.value());
    return pairs;
}

FilterSubjectValue optionalText(std::optional<QString> text)
{
    if (!text)
        return std::monostate {};
    return std::move(*text);
}

FilterSubjectValue bodyText(const Message* message)
{
    if (!message)
        return std::monostate {};
    auto text = message->body().rawUTF8String(Body::stringSoftLimitBytes());
    if (!text)
        return std::monostate {};
    return std::move(*text);
}

} // namespace

std::optional<FilterRequestContentType> filterRequestContentType(std::optional<ResourceType> type)
{
    if (!type)
        return std::nullopt;
    switch (*type) {
    case ResourceType::binary:
        return FilterRequestContentType::binary;
    case ResourceType::form:
        return FilterRequestContentType::form;
    case ResourceType::json:
        return FilterRequestContentType::json;
    case ResourceType::msgPack:
        return FilterRequestContentType::msgPack;
    case ResourceType::multipart:
        return FilterRequestContentType::multipart;
    case ResourceType::plaintext:
        return FilterRequestContentType::plaintext;
    case ResourceType::protobuf:
        return FilterRequestContentType::protobuf;
    case ResourceType::xml:
        return FilterRequestContentType::xml;
    default:
        return std::nullopt;
    }
}

std::optional<FilterResponseContentType> filterResponseContentType(std::optional<ResourceType> type)
{
    using R = FilterResponseContentType;
    if (!type)
        return std::nullopt;
    switch (*type) {
    case ResourceType::audio:
    case ResourceType::video:
        return R::media;
    case ResourceType::binary:
        return R::binary;
    case ResourceType::css:
        return R::css;
    case ResourceType::eventStream:
    case ResourceType::jsonl:
        return R::sseOrJSONL;
    case ResourceType::html:
        return R::html;
    case ResourceType::image:
        return R::image;
    case ResourceType::javaScript:
        return R::javaScript;
    case ResourceType::json:
        return R::json;
    case ResourceType::msgPack:
        return R::msgPack;
    case ResourceType::plaintext:
        return R::plaintext;
    case ResourceType::protobuf:
        return R::protobuf;
    case ResourceType::xml:
        return R::xml;
    case ResourceType::font:
    case ResourceType::form:
    case ResourceType::markdown:
    case ResourceType::multipart:
    case ResourceType::pdf:
    case ResourceType::grpc:
    case ResourceType::shellScript:
        return R::other;
    }
    return std::nullopt;
}

FilterSubjectValue filterValue(const Flow& flow, FilterSubject subject)
{
    using S = FilterSubject;
    const Request& request = *flow.request();
    const RequestURL& url = *flow.url();
    const Response* response = flow.response().get();
    switch (subject) {
    case S::url:
        return url.string();
    case S::host:
        return optionalText(url.hostPort());
    case S::path:
        return url.path();
    case S::query:
        return optionalText(url.query());
    case S::pathAndQuery:
        return url.pathAndQuery();
    case S::queryParameter:
        return url.queryPairs();
    case S::method:
        return request.method();
    case S::scheme: {
        const auto scheme = url.scheme();
        if (scheme == QStringLiteral("http"))
            return FilterHTTPScheme::http;
        if (scheme == QStringLiteral("https"))
            return FilterHTTPScheme::https;
        return std::monostate {};
    }
    case S::statusCode:
        return response ? FilterSubjectValue(response->statusCode()) : FilterSubjectValue();
    case S::clientHTTPVersion:
        return request.httpVersion();
    case S::remoteHTTPVersion:
        return response ? FilterSubjectValue(response->httpVersion()) : FilterSubjectValue();
    case S::protocol:
        switch (flow.protocolType()) {
        case FlowProtocol::webSocket:
            return FilterTransportProtocol::webSocket;
        case FlowProtocol::gRPC:
            return FilterTransportProtocol::gRPC;
        case FlowProtocol::http:
            return FilterTransportProtocol::http;
        }
        return std::monostate {};
    case S::requestContentType:
        return RequestContentFilterValue {{filterRequestContentType(request.resourceType()),
                                           filterRequestContentType(request.effectiveResourceType())},
                                          request.body().length() > 0};
    case S::responseContentType:
        if (!response)
            return FilterEquivalentValues<FilterResponseContentType> {};
        return FilterEquivalentValues<FilterResponseContentType> {
            filterResponseContentType(response->resourceType()),
            filterResponseContentType(response->effectiveResourceType())};
    case S::requestHeader:
        return request.headers();
    case S::responseHeader:
        return response ? FilterSubjectValue(response->headers()) : FilterSubjectValue();
    case S::requestCookie:
        return cookiePairs(request);
    case S::responseCookie:
        return response ? FilterSubjectValue(cookiePairs(*response)) : FilterSubjectValue();
    case S::requestBody:
        return bodyText(&request);
    case S::responseBody:
        return bodyText(response);
    case S::requestBodySize:
        return request.body().length();
    case S::responseBodySize:
        return response ? FilterSubjectValue(response->body().length()) : FilterSubjectValue();
    case S::requestDateTime:
        return flow.requestStartTime();
    case S::process:
        return optionalText(flow.localClientName());
    case S::clientIP:
        return flow.clientIP();
    case S::remoteIP:
        return optionalText(flow.remoteIP());
    case S::rulesModified:
        return flow.isRulesModified();
    case S::notes:
        return optionalText(flow.notes());
    }
    return std::monostate {};
}

std::optional<SessionFilterEvaluation> filterReadiness(const Flow& flow, FilterSubject subject)
{
    using S = FilterSubject;
    const Request& request = *flow.request();
    const Response* response = flow.response().get();
    const bool responseMayCome = !response && !responseWillNeverArrive(flow);
    const auto wait = [](Trigger t) { return SessionFilterEvaluation::pending(t); };

    switch (subject) {
    case S::statusCode:
    case S::remoteHTTPVersion:
    case S::protocol:
    case S::responseHeader:
    case S::responseCookie:
    case S::remoteIP:
    case S::notes:
        if (responseMayCome)
            return wait(Trigger::responseHeadAvailable);
        return std::nullopt;
    case S::requestBody:
    case S::requestBodySize:
        if (!request.isCompleted() && request.canHaveBody())
            return wait(Trigger::requestCompleted);
        return std::nullopt;
    case S::responseBody:
    case S::responseBodySize:
        if (responseMayCome)
            return wait(Trigger::responseCompleted);
        if (response && !response->isCompleted() && response->canHaveBody())
            return wait(Trigger::responseCompleted);
        return std::nullopt;
    case S::rulesModified: {
        if (flow.isRulesModified())
            return std::nullopt;
        Trigger triggers;
        if (!request.isCompleted() && request.canHaveBody())
            triggers |= Trigger::requestCompleted;
        if (responseMayCome)
            triggers |= Trigger::responseHeadAvailable;
        else if (response && !response->isCompleted() && response->canHaveBody())
            triggers |= Trigger::responseCompleted;
        if (!triggers.isEmpty())
            return wait(triggers);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

SessionFilterEvaluation evaluateRequestContentType(const Flow& flow, std::optional<FilterRequestContentType> expected,
                                                   bool accepts)
{
    if (!expected)
        return SessionFilterEvaluation::noMatch();
    const Request& request = *flow.request();
    const Body& body = request.body();
    if (*expected == FilterRequestContentType::nonempty) {
        if (body.length() > 0 || accepts)
            return SessionFilterEvaluation::match();
        // Nothing announces the first byte of a body: the poll looks again.
        if (!body.isFinalized() && request.canHaveBody())
            return SessionFilterEvaluation::pending(Trigger::poll);
        return SessionFilterEvaluation::noMatch();
    }
    if (accepts)
        return SessionFilterEvaluation::match();
    const auto detected = request.resourceType();
    if (*expected == FilterRequestContentType::json
        && (detected == ResourceType::plaintext || detected == ResourceType::form)) {
        if (body.isFinalized())
            return request.hasJSONLikeContent() ? SessionFilterEvaluation::match() : SessionFilterEvaluation::noMatch();
        return request.canHaveBody() ? SessionFilterEvaluation::pending(Trigger::requestCompleted)
                                     : SessionFilterEvaluation::noMatch();
    }
    return SessionFilterEvaluation::noMatch();
}

SessionFilterEvaluation evaluateResponseContentType(const Flow& flow, std::optional<FilterResponseContentType> expected,
                                                    const std::function<bool()>& accepts)
{
    const auto& response = flow.response();
    if (!response) {
        if (responseWillNeverArrive(flow))
            return SessionFilterEvaluation::noMatch();
        return SessionFilterEvaluation::pending(Trigger::responseHeadAvailable);
    }
    if (!expected)
        return SessionFilterEvaluation::noMatch();
    if (accepts())
        return SessionFilterEvaluation::match();
    if (*expected == FilterResponseContentType::json && response->resourceType() == ResourceType::plaintext) {
        if (response->isCompleted())
            return response->hasJSONLikeContent() ? SessionFilterEvaluation::match()
                                                  : SessionFilterEvaluation::noMatch();
        return response->canHaveBody() ? SessionFilterEvaluation::pending(Trigger::responseCompleted)
                                       : SessionFilterEvaluation::noMatch();
    }
    return SessionFilterEvaluation::noMatch();
}

} // namespace vardun
