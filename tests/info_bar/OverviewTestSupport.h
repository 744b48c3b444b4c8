#pragma once

// Engine-made flows in each state the overview shows: running, complete,
// failed, a CONNECT tunnel and a WebSocket connection.

#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include "flow/WebSocketLog.h"

namespace vardun::testing {

inline const std::string kGet = "GET /api/items?b=2&a=1 HTTP/1.1\r\nHost: example.test\r\n\r\n";
inline const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Content-Length: 2\r\n\r\n{}";
inline const std::string kConnect = "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n";
inline const std::string kHandshake =
    "GET /chat HTTP/1.1\r\nHost: example.test\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Origin: https://app.test\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
inline const std::string kSwitching =
    "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
    "Upgrade: websocket\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// A flow of the request; upgraded ones are tunnels (CONNECT, WebSocket).
inline TestFlow makeOverviewFlow(const std::string& requestWire, bool upgraded = false)
{
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = engineMessage(EngineKind::request, requestWire);
    engine->setRequest(request);
    engine->setUpgradeRequested(upgraded);
    TestFlow t {engine, std::make_shared<Flow>(new ostra_flow {engine})};
    t.flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    t.flow->setNumber(12);
    return t;
}

// The request sent and answered: the exchange is complete.
inline void completeExchange(TestFlow& t, const std::string& responseWire = kOk)
{
    t.engine->addUploaded(120);
    t.engine->markRequestEnd();
    t.flow->request()->setCompleted(true);
    t.engine->markResponseStart();
    t.engine->addDownloaded(2400);
    auto response = t.respond(responseWire);
    t.engine->markResponseEnd();
    response->setCompleted(true);
}

inline void appendFrame(const TestFlow& t, ostra::flow::WebSocketFrameType type,
                        ostra::flow::WebSocketDirection direction)
{
    ostra::flow::WebSocketFrame frame;
    frame.type = type;
    frame.direction = direction;
    frame.timeMillis = 1'700'000'000'123;
    frame.payload = std::make_shared<const std::string>("x");
    t.engine->ensureWebSocket()->append(std::move(frame));
}

} // namespace vardun::testing
