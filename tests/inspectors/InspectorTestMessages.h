#pragma once

// Requests and responses parsed by the engine from their wire bytes, for the
// inspector tabs' tests.

#include "core/flows/Message.h"
#include "tests/core/CoreTestSupport.h"

#include <memory>
#include <string>

namespace vardun::testing {

inline std::string withContentLength(const std::string& head, const std::string& body)
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::shared_ptr<Request> parsedRequest(const std::string& wire, size_t recordLimit = 0)
{
    auto request = std::make_shared<Request>(
        ostra::http::makeMessageHandle(engineMessage(EngineKind::request, wire, nullptr, recordLimit)));
    request->body().setFinalized();
    return request;
}

inline std::shared_ptr<Response> parsedResponse(const std::string& wire, size_t recordLimit = 0)
{
    auto request = engineMessage(EngineKind::request, "GET /image.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    auto response = std::make_shared<Response>(
        ostra::http::makeMessageHandle(engineMessage(EngineKind::response, wire, request.get(), recordLimit)));
    response->body().setFinalized();
    return response;
}

// A response with `body` under `contentType`.
inline std::shared_ptr<Response> responseWithBody(const std::string& contentType, const std::string& body,
                                                  const std::string& extraHeaders = {})
{
    return parsedResponse(
        withContentLength("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n" + extraHeaders, body));
}

// A multipart/form-data request of `body` with the Content-Type given.
inline std::shared_ptr<Request> multipartRequest(const std::string& contentType, const std::string& body)
{
    return parsedRequest(withContentLength(
        "POST /upload HTTP/1.1\r\nHost: example.test\r\nContent-Type: " + contentType + "\r\n", body));
}

} // namespace vardun::testing
