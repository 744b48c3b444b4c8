#pragma once

// Events of an event-stream response that is still arriving: the test
// feeds the engine's parser as the proxy would, or appends events whole
// (with or without an id and a time), and polls them as the inspector does.

#include "core/flows/Message.h"
#include "core/flows/ServerSentEvent.h"
#include "http/EventStream.h"
#include "tests/core/CoreTestSupport.h"

#include <optional>
#include <string>

namespace vardun::testing {

struct EventStreamResponse {
    EventStreamResponse()
    {
        engine = engineMessage(EngineKind::response,
                               "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 0\r\n\r\n");
        if (engine->events())
            engine->setEvents(std::make_shared<ostra::http::EventStreamLog>());
        response = std::make_shared<Response>(ostra::http::makeMessageHandle(engine));
    }
    void feed(std::string_view bytes, uint64_t now = 1'700'000'000'000)
    {
        engine->events()->feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, now);
    }
    // `time`: milliseconds since 1970, none for an event without a time.
    void add(std::optional<std::string> id, std::string name, std::string data, std::optional<uint64_t> time = {})
    {
        engine->events()->append(std::make_shared<const ostra::http::ServerSentEvent>(
            ostra::http::ServerSentEvent {std::move(id), std::move(name), std::move(data), time}));
    }
    // Every event from the first, numbered from 0.
    ServerSentEvents poll() const
    {
        ServerSentEventPoller poller(response);
        ServerSentEvents all;
        auto subscription = poller.eventsPublisher().sink([&](const ServerSentEvents& batch) { all = batch; });
        poller.startPoll();
        poller.stopPoll();
        return all;
    }

    std::shared_ptr<ostra::http::Message> engine;
    std::shared_ptr<Response> response;
};

} // namespace vardun::testing
