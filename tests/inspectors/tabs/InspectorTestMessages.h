#pragma once

// Requests and responses parsed from raw HTTP by the engine, as captured
// messages are.

#include "core/flows/Message.h"
#include "http/MessageFactory.h"

#include <memory>
#include <string>

namespace vardun::testing {

inline std::shared_ptr<Request> requestFromWire(const std::string& wire)
{
    auto parsed = ostra::http::parseMessage(ostra::http::Message::Kind::request, wire);
    return std::make_shared<Request>(ostra::http::makeMessageHandle(parsed.message));
}

inline std::shared_ptr<Response> responseFromWire(const std::string& wire)
{
    auto request = ostra::http::parseMessage(ostra::http::Message::Kind::request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    auto parsed = ostra::http::parseMessage(ostra::http::Message::Kind::response, wire, request.message.get());
    return std::make_shared<Response>(ostra::http::makeMessageHandle(parsed.message));
}

// A request with a body and its Content-Length.
inline std::shared_ptr<Request> requestWithBody(const std::string& head, const std::string& body)
{
    return requestFromWire(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

} // namespace vardun::testing
