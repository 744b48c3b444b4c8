#pragma once

// Scripted filters and engine-made flows for the session tests (and the
// scheduler driven by the test's own clock).

#include "sessions/SessionFiltering.h"
#include "tests/foundation/utils/ManualScheduler.h"
#include "tests/core/CoreTestSupport.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vardun::testing {

// A filter whose answers the test sets per flow (a default for the rest),
// counting how often it was asked.
class ScriptedFilter final : public SessionFiltering {
public:
    explicit ScriptedFilter(SessionFilterEvaluation fallback = SessionFilterEvaluation::match()) : fallback_(fallback)
    {
    }

    SessionFilterEvaluation evaluate(const Flow& flow) const override
    {
        ++asked_;
        return answers_.value(flow.flowID(), fallback_);
    }

    void answer(const Flow& flow, SessionFilterEvaluation evaluation) { answers_.insert(flow.flowID(), evaluation); }
    void setFallback(SessionFilterEvaluation evaluation) { fallback_ = evaluation; }
    int asked() const { return asked_; }
    void resetAsked() { asked_ = 0; }

private:
    SessionFilterEvaluation fallback_;
    QHash<QUuid, SessionFilterEvaluation> answers_;
    mutable int asked_ = 0;
};

inline std::shared_ptr<Flow> makeFlow(const std::string& path = "/p")
{
    return makeTestFlow("GET " + path + " HTTP/1.1\r\nHost: example.test\r\n\r\n").flow;
}

// A response for `flow` made by the engine, not yet attached on the core's side.
inline std::shared_ptr<Response> makeResponse(const TestFlow& flow,
                                              const std::string& wire = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
{
    auto message = engineMessage(EngineKind::response, wire, flow.engine->request().get());
    flow.engine->setResponse(message);
    return std::make_shared<Response>(ostra::http::makeMessageHandle(message));
}

} // namespace vardun::testing
