#pragma once

// Flows for the flow list's tests, made by the engine from wire bytes and
// advanced as the session intake would: a response attached, both messages
// marked complete, an error, the user's marks, times and sizes.

#include "tests/core/CoreTestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardun::testing {

inline std::string requestWire(const std::string& method, const std::string& target,
                               const std::string& headers = "Host: example.test\r\n",
                               const std::string& version = "HTTP/1.1")
{
    return method + " " + target + " " + version + "\r\n" + headers + "\r\n";
}

inline std::string responseWire(int status, const std::string& headers = "", const std::string& version = "HTTP/1.1")
{
    return version + " " + std::to_string(status) + " Reason\r\n" + headers + "Content-Length: 0\r\n\r\n";
}

struct FlowRecipe {
    qint64 number = 0;
    std::string request = requestWire("GET", "/p");
    std::optional<std::string> response {};
    // Both messages finalized (with a response): the flow is complete, or
    // failed when it has an error.
    bool complete = false;
    std::optional<std::string> error {};
    std::optional<std::string> notes {};
    bool rulesModified = false;
    ostra::flow::ClientInfo client {};
    std::optional<std::pair<std::string, std::string>> destination {}; // address, IP
    int64_t uploaded = 0;
    int64_t downloaded = 0;
    // Set: the flow is restored from a record with this start (nanoseconds
    // since 1970) and this duration.
    std::optional<uint64_t> startNanos {};
    int64_t durationNanos = 0;
    // Set: a tunnel (the engine marks it before the flow is reported),
    // completed or not.
    std::optional<bool> tunnelCompleted {};
};

inline TestFlow makeFlow(const FlowRecipe& recipe)
{
    TestFlow t;
    if (recipe.startNanos) {
        ostra::flow::FlowRecord record;
        record.id = ostra::flow::makeUuid();
        record.requestWallNanos = *recipe.startNanos;
        record.requestEnd = 0;
        record.responseStart = recipe.durationNanos;
        record.responseEnd = recipe.durationNanos;
        record.request = engineMessage(EngineKind::request, recipe.request);
        t.engine = ostra::flow::Flow::restore(std::move(record));
        t.flow = std::make_shared<Flow>(new ostra_flow {t.engine});
        t.flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(t.engine->request())));
    } else if (recipe.tunnelCompleted) {
        t.engine = std::make_shared<ostra::flow::Flow>(recipe.client);
        t.engine->setRequest(engineMessage(EngineKind::request, recipe.request));
        t.engine->setUpgradeRequested(true);
        t.flow = std::make_shared<Flow>(new ostra_flow {t.engine});
        t.flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(t.engine->request())));
        t.flow->setTunnelCompleted(*recipe.tunnelCompleted);
    } else {
        t = makeTestFlow(recipe.request, recipe.client);
    }
    t.flow->setNumber(recipe.number);
    if (recipe.error)
        t.engine->setError(*recipe.error);
    if (recipe.notes)
        t.engine->setNotes(*recipe.notes);
    t.engine->setRulesModified(recipe.rulesModified);
    if (recipe.destination)
        t.engine->setDestination(recipe.destination->first, recipe.destination->second);
    t.engine->addUploaded(recipe.uploaded);
    t.engine->addDownloaded(recipe.downloaded);
    if (recipe.response) {
        auto response = t.respond(*recipe.response);
        if (recipe.complete) {
            t.flow->request()->setCompleted(true);
            response->setCompleted(true);
        }
    }
    return t;
}

inline std::vector<std::shared_ptr<Flow>> makeFlows(const std::vector<FlowRecipe>& recipes)
{
    std::vector<std::shared_ptr<Flow>> flows;
    for (const auto& recipe : recipes)
        flows.push_back(makeFlow(recipe).flow);
    return flows;
}

inline ostra::flow::ClientInfo clientAt(const std::string& address, const std::string& ip,
                                        std::optional<std::string> processName = std::nullopt, bool isLocal = true)
{
    ostra::flow::ClientInfo client;
    client.sourceAddr = address;
    client.sourceIp = ip;
    client.processName = std::move(processName);
    client.isLocal = isLocal;
    return client;
}

} // namespace vardun::testing
