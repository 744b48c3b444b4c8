#pragma once

// Engine-made flows at the stages of an exchange, for the filter tables.

#include "sessions/SessionFiltering.h"
#include "tests/core/CoreTestSupport.h"

#include <ostream>
#include <string>

namespace vardun {

inline void PrintTo(const SessionFilterEvaluation& e, std::ostream* os)
{
    switch (e.kind()) {
    case SessionFilterEvaluation::Kind::match:
        *os << "match";
        return;
    case SessionFilterEvaluation::Kind::noMatch:
        *os << "noMatch";
        return;
    case SessionFilterEvaluation::Kind::pending:
        *os << "pending(" << int(e.triggers().rawValue()) << ")";
        return;
    }
}

} // namespace vardun

namespace vardun::testing {

inline const SessionFilterEvaluation kMatch = SessionFilterEvaluation::match();
inline const SessionFilterEvaluation kNoMatch = SessionFilterEvaluation::noMatch();
inline SessionFilterEvaluation pendingOn(SessionRematchTrigger t)
{
    return SessionFilterEvaluation::pending(t);
}
inline const SessionRematchTrigger kHead = SessionRematchTrigger::responseHeadAvailable;
inline const SessionRematchTrigger kRequestDone = SessionRematchTrigger::requestCompleted;
inline const SessionRematchTrigger kResponseDone = SessionRematchTrigger::responseCompleted;
inline const SessionRematchTrigger kPoll = SessionRematchTrigger::poll;

inline const std::string kGet = "GET https://api.example.test/v1/items?id=42&Mode=Full HTTP/1.1\r\n"
                                "Host: api.example.test\r\nAccept: application/json\r\n"
                                "Cookie: token-id=xabcx; theme=dark\r\n\r\n";
inline const std::string kJSONResponse = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                         "X-Cache: HIT\r\nSet-Cookie: sid=1\r\nContent-Length: 13\r\n\r\n"
                                         "{\"ok\":\"yes\"}\n";

// A flow at a stage of its exchange: the request (complete unless said
// otherwise) and, when given, the response (complete unless said otherwise).
struct FlowStage {
    std::string request = kGet;
    bool requestComplete = true;
    std::string response; // none when empty
    bool responseComplete = true;
};

inline TestFlow makeStagedFlow(const FlowStage& stage)
{
    auto t = makeTestFlow(stage.request);
    if (stage.requestComplete)
        t.flow->request()->setCompleted(true);
    if (!stage.response.empty()) {
        auto response = t.respond(stage.response);
        if (stage.responseComplete)
            response->setCompleted(true);
    }
    return t;
}

inline TestFlow requestOnly(const std::string& request = kGet, bool complete = true)
{
    return makeStagedFlow({request, complete, {}, true});
}

inline TestFlow answeredFlow(const std::string& response = kJSONResponse, const std::string& request = kGet,
                             bool responseComplete = true)
{
    return makeStagedFlow({request, true, response, responseComplete});
}

// A request whose body is still coming.
inline TestFlow streamingRequest(const std::string& request)
{
    return makeStagedFlow({request, false, {}, true});
}

// An opened or imported flow recorded without a response: complete, and
// no response will ever come.
inline TestFlow withoutResponseForever(const std::string& request = kGet)
{
    auto t = requestOnly(request);
    t.flow->setTunnelCompleted(true);
    return t;
}

} // namespace vardun::testing
