#pragma once

// Engine-made flows and the one engine runtime of a core test program.

#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/flows/Flow.h"
#include "core/flows/KeyValue.h"
#include "core/services/RuntimeService.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "platform/SecretStore.h"
#include "platform/SecretStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace vardun::testing {

using EngineKind = ostra::http::Message::Kind;

// An engine message parsed from its wire bytes; a response answers `request`.
inline std::shared_ptr<ostra::http::Message> engineMessage(EngineKind kind, const std::string& wire,
                                                           const ostra::http::Message* request = nullptr,
                                                           size_t recordLimit = 0)
{
    return ostra::http::parseMessage(kind, wire, request, recordLimit).message;
}

// An engine flow with its request, and the core's flow over a second handle
// of it (the engine keeps the record; the test changes it through `engine`).
struct TestFlow {
    std::shared_ptr<ostra::flow::Flow> engine;
    std::shared_ptr<Flow> flow;

    // The engine's response, attached on both sides.
    std::shared_ptr<Response> respond(const std::string& wire)
    {
        auto message = engineMessage(EngineKind::response, wire, engine->request().get());
        engine->setResponse(message);
        auto response = std::make_shared<Response>(ostra::http::makeMessageHandle(message));
        flow->setResponse(response);
        return response;
    }
};

// A client on this machine: the process at `path`, from `ip`.
inline ostra::flow::ClientInfo localClient(const std::string& path, const std::string& ip = "127.0.0.1", int pid = 9)
{
    ostra::flow::ClientInfo client;
    client.sourceIp = ip;
    client.sourceAddr = ip + ":40000";
    client.pid = pid;
    client.processName = path.substr(path.rfind('/') + 1);
    client.processPath = path;
    return client;
}

inline TestFlow makeTestFlow(const std::string& requestWire = "GET /p HTTP/1.1\r\nHost: example.test\r\n\r\n",
                             ostra::flow::ClientInfo client = {})
{
    auto engine = std::make_shared<ostra::flow::Flow>(std::move(client));
    auto request = engineMessage(EngineKind::request, requestWire);
    engine->setRequest(request);
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    return {engine, flow};
}

// A message's fields as "name: value" lines, in their order.
inline QStringList fieldLines(const std::vector<KeyValue>& fields)
{
    QStringList lines;
    for (const KeyValue& field : fields)
        lines.append(field.description());
    return lines;
}

// The program's one secret store for its CA: the CA lives in the program's
// home for the whole run, whichever test made it, and so does its
// passphrase.
inline const std::shared_ptr<platform::SecretStoreMemory>& programSecrets()
{
    static const auto secrets = std::make_shared<platform::SecretStoreMemory>();
    return secrets;
}

// Starts the engine runtime through RuntimeService once for the program,
// with a CA made in the test's data folder and the program's secret store.
// The secret store (holding the CA's passphrase) is installed on every call:
// other tests may have swapped theirs in and out meanwhile.
inline void ensureRuntimeStarted()
{
    platform::SecretStore::setSharedForTesting(programSecrets());
    if (RuntimeService::isStarted())
        return;
    CACertificateStorageRepair::repairIfNeeded(CACertificateManager::shared());
    RuntimeService::start();
    atEndOfTests([] { RuntimeService::stopForExit(); });
}

} // namespace vardun::testing
